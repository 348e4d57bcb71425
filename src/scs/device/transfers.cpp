#include "scs/device/transfers.h"

#include "scs/device/sensor_device.h"
#include "scs/subsystem.h"

namespace ksr {
namespace {

constexpr size_t kEventReadSize = 64;

bool hasWireCode(const ScsCommandRequest& request, ScsWorkItemId id) {
    return request.bytes[0] == scsWorkItemEntry(id).wire->code;
}

bool allowedDuringCapture(const ScsCommandRequest& request) {
    return hasWireCode(request, ScsWorkItemId::StopPrint) || hasWireCode(request, ScsWorkItemId::GetFingerStatus);
}

// What an owned sensor may only be sent inside its channel: fingerprint data, what protects a template or releases a
// secret, and what carries the owner's keys. In the clear it would be answered unauthenticated, or read off the wire.
bool needsChannel(const ScsCommandRequest& request) {
    using enum ScsWorkItemId;
    constexpr ScsWorkItemId kCarriedByChannel[] = {
        GetPrint,           GetPrintSignature, SignEncTemplateData,      DecVerifyTemplateData,
        MatchVerify,        GetAuthData,       VipCreateClientAuthToken, VipProvisionOtpSeed,
        VipCreateTotpToken, TakeOwnership,     TakeOwnershipEx,          ResetOwnership,
    };
    return std::ranges::any_of(kCarriedByChannel, [&](ScsWorkItemId id) { return hasWireCode(request, id); });
}

template <class Entry>
Entry takeFirst(std::deque<Entry>& queue) {
    Entry first = std::move(queue.front());
    queue.pop_front();
    return first;
}

// The reply goes first, so that its read is there when the request is written.
PalStatus submit(SensorRecord& transport, const ScsTransfer& transfer) {
    PAL_TRY(palSensorQueueTransfer(transport, TransferQueue::Reply, transfer.reply));
    const PalStatus status = palSensorQueueTransfer(transport, TransferQueue::Request, transfer.request);
    // A read that was left behind would take the next command's reply.
    if (status != PAL_STATUS_SUCCESS) palTolerate(palSensorFlushQueue(transport, TransferQueue::Reply));
    return status;
}

bool hasEnded(const ScsTransfer& transfer) {
    return transfer.refusal != PAL_STATUS_SUCCESS || (transfer.request->finished() && transfer.reply->finished());
}

Result<ScsReplyData> receive(SensorDevice& device, const ScsTransfer& transfer) {
    PAL_TRY(transfer.refusal);
    const TransferState written = transfer.request->state();
    if (written == TransferState::Flushed) return palFail(KSR_STATUS_CANCELLED);
    if (written == TransferState::Failed || transfer.reply->state() == TransferState::Failed) {
        return palFail(PAL_STATUS_SENSOR_NOT_FOUND);
    }
    SecretBytes reply = secretCopyOf(transfer.reply->data());
    if (reply.empty()) return palFail(KSR_STATUS_CANCELLED);

    if (transfer.wrapped) PAL_TRY(device.security.channel->unwrap(reply));
    if (transfer.rawReply) return reply;
    return scsCommandParseReply(transfer.wireCode, std::move(reply));
}

ByteSpan received(const ScsRead& read) {
    const ByteSpan data = read.buffer->data();
    return data.first(std::min<size_t>(data.size(), read.length));
}

void completeFingerprintRead(SensorDevice& device, const ScsRead& read) {
    PalStatus status = scsTransferStateToStatus(read.buffer->state());
    ByteSpan data = received(read);
    // A copy, since a failure may end the capture that it belongs to.
    if (const auto decrypt = device.capture.decrypt; decrypt && status == PAL_STATUS_SUCCESS && !data.empty()) {
        status = decrypt(data);
        if (status != PAL_STATUS_SUCCESS) data = {};
    }
    if (read.completion) read.completion(status, data);
}

// The transport signals the service's own wake event, and while this runs nobody else waits for that. The service is
// woken afterwards, for whatever else the signals that were used up here had meant.
PalStatus waitVisiting(SensorDevice& device, const std::function<bool()>& visitUntil, Millis timeout) {
    PalEvent& wake = *device.subsystem.wakeEvent;
    const Deadline deadline(timeout);
    PalStatus status = PAL_STATUS_SUCCESS;
    while (!visitUntil()) {
        if (deadline.passed()) {
            status = palFail(PAL_STATUS_TIMEOUT);
            break;
        }
        wake.wait(deadline.remaining());
    }
    wake.set();
    return status;
}

}  // namespace

Result<ScsSequence> scsDeviceTransfer(SensorDevice& device, ScsCommandRequest request,
                                      ScsCommandCompletion completion) {
    if (request.bytes.empty()) return palFail(KSR_STATUS_COMMAND_NOT_SUPPORTED);
    // The poll for a finger would flood the trace.
    if (!hasWireCode(request, ScsWorkItemId::GetFingerStatus)) palTrace(PAL_TRACE_LEVEL_INFORMATION);
    PAL_TRY(scsDeviceTransport(device));
    if (device.capture.locked && !allowedDuringCapture(request)) return palFail(KSR_STATUS_SENSOR_BUSY);
    if (hasWireCode(request, ScsWorkItemId::GetPrint)) {
        device.capture.lastLineSize = ByteReader(request.bytes).skip(1).u16();
    }

    const uint8_t wireCode = request.bytes[0];
    const bool wrapped = device.security.channelEstablished() && !request.bypassChannel;
    if (!wrapped && needsChannel(request)) PAL_TRY(scsDeviceCheckChannel(device));
    if (wrapped) PAL_TRY(device.security.channel->wrap(request.bytes, request.replySize));
    ScsDeviceQueues& queues = device.queues;
    queues.commands.push_back({
        .sequence = ++queues.lastSequence,
        .wireCode = wireCode,
        .wrapped = wrapped,
        .rawReply = request.rawReply,
        .request = QueuedReadRequest::toWrite(copyOf(request.bytes), device.subsystem.wakeEvent),
        .reply = QueuedReadRequest::toRead(request.replySize, device.subsystem.wakeEvent),
        .completion = std::move(completion),
    });
    scsServiceSubmitTransfers(device);
    if (const PalStatus refusal = queues.commands.back().refusal; refusal != PAL_STATUS_SUCCESS) {
        queues.commands.pop_back();
        return palFail(refusal);
    }
    device.lastActivityTick = palTimeGetMs();
    return queues.lastSequence;
}

Result<ScsReplyData> scsDeviceExecute(SensorDevice& device, ScsCommandRequest request, Millis timeout) {
    const auto outcome = std::make_shared<std::optional<Result<ScsReplyData>>>();
    PAL_TRY(scsDeviceTransfer(device, std::move(request),
                              [outcome](Result<ScsReplyData> reply) { *outcome = std::move(reply); }));
    PAL_TRY(scsDeviceWaitCommands(device, [&] { return outcome->has_value(); }, timeout));
    return std::move(**outcome);
}

void scsDeviceCancelTransfer(SensorDevice& device, ScsSequence sequence) {
    const auto found = std::ranges::find(device.queues.commands, sequence, &ScsTransfer::sequence);
    if (found != device.queues.commands.end()) std::exchange(found->completion, nullptr);
}

void scsDeviceCancelCompletions(SensorDevice& device, PalStatus status) {
    std::vector<ScsCommandCompletion> commands;
    for (ScsTransfer& transfer : device.queues.commands) {
        if (transfer.completion) commands.push_back(std::exchange(transfer.completion, nullptr));
    }
    std::vector<ScsReadCompletion> reads;
    for (ScsRead& read : device.queues.interrupt) {
        if (read.completion) reads.push_back(std::exchange(read.completion, nullptr));
    }
    for (const ScsCommandCompletion& completion : commands) completion(status);
    for (const ScsReadCompletion& completion : reads) completion(status, {});
}

PalStatus scsDeviceQueueRead(SensorDevice& device, TransferQueue queue, ScsRead read) {
    PAL_TRY_ASSIGN(SensorRecord* const transport, scsDeviceTransport(device));
    PAL_TRY(palSensorQueueTransfer(*transport, queue, read.buffer));
    auto& reads = queue == TransferQueue::Fingerprint ? device.queues.fingerprint : device.queues.interrupt;
    reads.push_back(std::move(read));
    return PAL_STATUS_SUCCESS;
}

PalStatus scsDeviceQueueEventRead(SensorDevice& device) {
    PAL_TRY_ASSIGN(SensorRecord* const transport, scsDeviceTransport(device));
    device.queues.event = QueuedReadRequest::toRead(kEventReadSize, device.subsystem.wakeEvent);
    return palSensorQueueTransfer(*transport, TransferQueue::Event, device.queues.event);
}

PalStatus scsTransferStateToStatus(TransferState state) {
    switch (state) {
        case TransferState::Done: return PAL_STATUS_SUCCESS;
        case TransferState::Failed: return PAL_STATUS_SENSOR_NOT_FOUND;
        case TransferState::Flushed: return KSR_STATUS_TRANSFER_FLUSHED;
        default: return KSR_STATUS_TRANSFER_PENDING;
    }
}

bool scsServiceDevicesIdle(std::span<const SensorDevicePtr> devices) {
    return std::ranges::all_of(devices, [](const SensorDevicePtr& device) {
        const ScsDeviceQueues& queues = device->queues;
        return queues.commands.empty() && queues.fingerprint.empty() && queues.interrupt.empty();
    });
}

void scsServiceSubmitTransfers(SensorDevice& device) {
    if (device.queues.hold || !device.transport) return;
    for (ScsTransfer& transfer : device.queues.commands) {
        if (std::exchange(transfer.held, false)) transfer.refusal = submit(*device.transport, transfer);
    }
}

bool scsServiceMatchReplies(SensorDevice& device) {
    std::deque<ScsTransfer>& commands = device.queues.commands;
    bool ended = false;
    for (; !commands.empty() && hasEnded(commands.front()); ended = true) {
        const ScsTransfer transfer = takeFirst(commands);
        Result<ScsReplyData> outcome = receive(device, transfer);
        if (transfer.completion) transfer.completion(std::move(outcome));
    }
    return ended;
}

bool scsServiceProcessFingerprintData(SensorDevice& device) {
    std::deque<ScsRead>& reads = device.queues.fingerprint;
    // No more than are there now: a sensor that streams as fast as reads are queued again must not hold the service.
    bool ended = false;
    for (size_t left = reads.size(); left > 0 && !reads.empty() && reads.front().buffer->finished(); --left) {
        completeFingerprintRead(device, takeFirst(reads));
        ended = true;
    }
    if (!reads.empty() && reads.front().buffer->state() == TransferState::HeadArrived) {
        if (const ScsReadCompletion completion = reads.front().completion) completion(KSR_STATUS_DATA_UNDER_WAY, {});
    }
    return ended;
}

bool scsServiceProcessInterruptData(SensorDevice& device) {
    std::deque<ScsRead>& reads = device.queues.interrupt;
    bool ended = false;
    for (; !reads.empty() && reads.front().buffer->finished(); ended = true) {
        const ScsRead read = takeFirst(reads);
        const PalStatus status = read.cancelled ? KSR_STATUS_CANCELLED : scsTransferStateToStatus(read.buffer->state());
        if (read.completion) read.completion(status, received(read));
    }
    return ended;
}

PalStatus scsDeviceWaitCommands(SensorDevice& device, const std::function<bool()>& done, Millis timeout) {
    const auto visitUntil = [&] {
        scsServiceSubmitTransfers(device);
        scsServiceMatchReplies(device);
        scsServiceProcessInterruptData(device);
        return done();
    };
    return waitVisiting(device, visitUntil, timeout);
}

PalStatus scsDeviceWaitFingerprint(SensorDevice& device, const std::function<bool()>& done, Millis timeout) {
    const auto visitUntil = [&] {
        scsServiceProcessFingerprintData(device);
        return done();
    };
    return waitVisiting(device, visitUntil, timeout);
}

}  // namespace ksr
