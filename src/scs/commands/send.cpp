#include "scs/commands/send.h"

namespace ksr {
namespace {

Result<ScsCommandRequest> rawRequest(ByteView bytes, uint32_t replySize, bool rawReply) {
    if (bytes.empty() || replySize == 0) return palFail(PAL_STATUS_INVALID_PARAMETER);
    return ScsCommandRequest{.bytes = secretCopyOf(bytes), .replySize = replySize, .rawReply = rawReply};
}

}  // namespace

Result<ScsReplyData> scsSensorExecute(ScsSensor& sensor, ScsCommandRequest request, Millis timeout) {
    const auto execute = [&](SensorDevice& device) { return scsDeviceExecute(device, std::move(request), timeout); };
    return scsOnDevice(sensor, execute, request.id);
}

Result<ScsSequence> scsSensorQueueWorkItem(ScsSensor& sensor, ScsCommandRequest request,
                                           ScsCommandCompletion completion) {
    if (scsSubsystemRunsHere(sensor.subsystem)) {
        return scsOnDevice(sensor, [&](SensorDevice& device) {
            return scsDeviceTransfer(device, std::move(request), std::move(completion));
        });
    }
    PAL_TRY(scsSensorCheck(sensor));
    // On the pumping thread the command is only sent, and its reply comes to the completion later: waiting for it there
    // would hold the whole service for as long as the sensor takes.
    PAL_TRY(scsPost(sensor.subsystem, request.id,
                    [self = sensor.shared_from_this(), request, completion = std::move(completion)] {
                        const Result<ScsSequence> sent = scsSensorQueueWorkItem(*self, request, completion);
                        if (!sent.ok() && completion) completion(palFail(sent.status()));
                    }));
    return ScsSequence{0};
}

PalStatus scsSensorCancelTransfer(ScsSensor& sensor, ScsSequence sequence) {
    return scsOnDevice(sensor, [&](SensorDevice& device) {
        scsDeviceCancelTransfer(device, sequence);
        return PAL_STATUS_SUCCESS;
    });
}

PalStatus scsSensorCancelCompletions(ScsSensor& sensor) {
    return scsOnDevice(sensor, [](SensorDevice& device) {
        scsDeviceCancelCompletions(device, KSR_STATUS_CANCELLED);
        return PAL_STATUS_SUCCESS;
    });
}

Result<ScsSequence> scsCommandSendRaw(ScsSensor& sensor, ByteView bytes, uint32_t replySize,
                                      ScsCommandCompletion completion) {
    PAL_TRY_ASSIGN(ScsCommandRequest request, rawRequest(bytes, replySize, false));
    return scsOnDevice(sensor, [&](SensorDevice& device) {
        return scsDeviceTransfer(device, std::move(request), std::move(completion));
    });
}

Result<SecretBytes> scsCommandSendRawSync(ScsSensor& sensor, ByteView bytes, uint32_t replySize) {
    PAL_TRY_ASSIGN(ScsCommandRequest request, rawRequest(bytes, replySize, true));
    return scsSensorExecute(sensor, std::move(request));
}

PalStatus scsSensorCommand(ScsSensor& sensor, Result<ScsCommandRequest> request) {
    PAL_TRY(request);
    return scsSensorExecute(sensor, *std::move(request)).status();
}

std::optional<Result<ScsReplyData>> ScsBlockingAsker::ask(ScsSensor& sensor, Result<ScsCommandRequest> request) {
    PAL_TRY(request);
    return scsSensorExecute(sensor, *std::move(request));
}

std::function<void()> scsWakeWorkItem(ScsSensor& sensor, WorkItem& item) {
    return [weak = item.weak_from_this(), subsystem = &sensor.subsystem] {
        if (const WorkItemPtr self = weak.lock()) self->setRunState(WorkItemRunState::RunAgain);
        subsystem->queue.wake();
    };
}

std::optional<Result<ScsReplyData>> ScsAwaitingAsker::ask(ScsSensor& sensor, Result<ScsCommandRequest> request) {
    if (!pending_) {
        PAL_TRY(request);
        const auto reply = std::make_shared<std::optional<Result<ScsReplyData>>>();
        auto completion = [reply, wake = wake_, wakeEvent = sensor.subsystem.wakeEvent](Result<ScsReplyData> answer) {
            *reply = std::move(answer);
            wake ? wake() : wakeEvent->set();
        };
        PAL_TRY_ASSIGN(const ScsSequence sequence, scsSensorQueueWorkItem(sensor, *std::move(request), completion));
        pending_.emplace(Pending{.sequence = sequence, .reply = reply, .deadline = Deadline(kScsTimeout)});
        return std::nullopt;
    }
    if (pending_->reply->has_value()) return std::move(**std::exchange(pending_, std::nullopt)->reply);
    if (!pending_->deadline.passed()) return std::nullopt;
    palTolerate(scsSensorCancelTransfer(sensor, std::exchange(pending_, std::nullopt)->sequence));
    return palFail(PAL_STATUS_TIMEOUT);
}

void ScsAwaitingAsker::cancel(SensorDevice& device) {
    if (pending_) scsDeviceCancelTransfer(device, std::exchange(pending_, std::nullopt)->sequence);
}

}  // namespace ksr
