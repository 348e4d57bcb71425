// Sending a command through a sensor handle, from any thread.
#pragma once

#include "scs/commands/request.h"
#include "scs/sensor.h"

namespace ksr {

// Sends it and waits: the reply, the firmware's failure, or PAL_STATUS_TIMEOUT, after which a late reply is dropped.
Result<ScsReplyData> scsSensorExecute(ScsSensor& sensor, ScsCommandRequest request, Millis timeout = kScsTimeout);

// Sends it without waiting. After a failure here the completion is not called. On the pumping thread the command is
// on its way when this returns, and its sequence can cancel it; elsewhere it becomes a work item and the sequence is 0,
// or PAL_STATUS_FAILED once sensor control has closed its queue for shut-down.
Result<ScsSequence> scsSensorQueueWorkItem(ScsSensor& sensor, ScsCommandRequest request,
                                           ScsCommandCompletion completion);

// The command still runs its course, but its completion is dropped.
PalStatus scsSensorCancelTransfer(ScsSensor& sensor, ScsSequence sequence);
// Ends everything that waits for a reply or an interrupt packet with KSR_STATUS_CANCELLED.
PalStatus scsSensorCancelCompletions(ScsSensor& sensor);

// For a caller's own bytes. The blocking form gives the whole reply, whatever its status word says.
Result<ScsSequence> scsCommandSendRaw(ScsSensor& sensor, ByteView bytes, uint32_t replySize,
                                      ScsCommandCompletion completion);
Result<SecretBytes> scsCommandSendRawSync(ScsSensor& sensor, ByteView bytes, uint32_t replySize);

// Sends a request and reads its reply with `parse`, which takes a ByteReader&. A reply that is too short for it is
// KSR_STATUS_BAD_LENGTH.
template <class Parse>
auto scsSensorQuery(ScsSensor& sensor, Result<ScsCommandRequest> request, Parse parse, Millis timeout = kScsTimeout)
    -> Result<std::invoke_result_t<Parse, ByteReader&>> {
    PAL_TRY(request);
    PAL_TRY_ASSIGN(const ScsReplyData reply, scsSensorExecute(sensor, *std::move(request), timeout));
    ByteReader reader(reply);
    auto value = parse(reader);
    if (!reader.ok()) return palFail(KSR_STATUS_BAD_LENGTH);
    return value;
}

// Sends a request whose reply carries nothing.
PalStatus scsSensorCommand(ScsSensor& sensor, Result<ScsCommandRequest> request);

// Where an operation of several commands gets its replies: in place, or with a completion while its caller waits in its
// own state. Such an operation is written as steps that each ask once, and are taken again until they have a reply.
class ScsAsker {
public:
    virtual ~ScsAsker() = default;
    // The reply, or null while it is awaited: ask again with the same request once woken.
    virtual std::optional<Result<ScsReplyData>> ask(ScsSensor& sensor, Result<ScsCommandRequest> request) = 0;
    // So that a late reply finds nobody. Pumping thread.
    virtual void cancel(SensorDevice& /*device*/) {}
};

class ScsBlockingAsker final : public ScsAsker {
public:
    std::optional<Result<ScsReplyData>> ask(ScsSensor& sensor, Result<ScsCommandRequest> request) override;
};

// The wake for the asker of a work item that waits in its run state: the item is set to run again, if it still lives,
// and the queue is woken.
std::function<void()> scsWakeWorkItem(ScsSensor& sensor, WorkItem& item);

// For the pumping thread. The reply calls `wake`, or else sets the service's wake event; after kScsTimeout the transfer
// is cancelled and the reply is PAL_STATUS_TIMEOUT. Replies are delivered on the pumping thread too, never in the
// middle of a call here, so the slot that holds one needs no lock.
class ScsAwaitingAsker final : public ScsAsker {
public:
    explicit ScsAwaitingAsker(std::function<void()> wake = {}) : wake_(std::move(wake)) {}

    std::optional<Result<ScsReplyData>> ask(ScsSensor& sensor, Result<ScsCommandRequest> request) override;
    bool waiting() const { return pending_.has_value(); }
    Millis remaining() const { return pending_ ? std::max<Millis>(pending_->deadline.remaining(), 1) : 0; }
    void cancel(SensorDevice& device) override;
    // The status of a reply that has come and was not yet asked for.
    std::optional<PalStatus> answered() const {
        if (!pending_ || !pending_->reply->has_value()) return std::nullopt;
        return (*pending_->reply)->status();
    }

private:
    struct Pending {
        ScsSequence sequence;
        std::shared_ptr<std::optional<Result<ScsReplyData>>> reply;
        Deadline deadline;
    };
    std::function<void()> wake_;
    std::optional<Pending> pending_;
};

}  // namespace ksr
