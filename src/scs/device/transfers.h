// What is under way between sensor control and one device's transport. Pumping thread only.
//
// A command is a request and a reply, queued together and completed strictly in order. Every completion is taken out
// of its queue before it is called, so it may send, wait and cancel as it likes.
#pragma once

#include <deque>
#include <functional>

#include "pal/device/transfer.h"
#include "scs/commands/request.h"

namespace ksr {

struct SensorDevice;

// The outcome of a read, and what arrived. The bytes are the callee's to change, for the length of the call.
using ScsReadCompletion = std::function<void(PalStatus, ByteSpan)>;

struct ScsTransfer {
    ScsSequence sequence;
    uint8_t wireCode;
    bool wrapped;  // by the secure channel
    bool rawReply;
    std::shared_ptr<QueuedReadRequest> request;
    std::shared_ptr<QueuedReadRequest> reply;
    ScsCommandCompletion completion;  // empty once it was cancelled
    bool held = true;                 // the transport has not got it yet
    PalStatus refusal = PAL_STATUS_SUCCESS;
};

struct ScsRead {
    std::shared_ptr<QueuedReadRequest> buffer;
    uint32_t length;  // the most that the completion is given
    ScsReadCompletion completion;
    bool cancelled = false;
};

struct ScsDeviceQueues {
    std::deque<ScsTransfer> commands;
    std::deque<ScsRead> fingerprint;
    std::deque<ScsRead> interrupt;
    std::shared_ptr<QueuedReadRequest> event;  // ends when the sensor has reset itself
    ScsSequence lastSequence = 0;
    bool hold = false;  // commands are numbered and queued, but not sent
};

// Wraps, numbers and sends a command. PAL_STATUS_ALREADY_QUEUED while a capture holds the sensor. After a failure
// nothing is left queued, and the completion is not called.
Result<ScsSequence> scsDeviceTransfer(SensorDevice& device, ScsCommandRequest request, ScsCommandCompletion completion);
// The same, and waits for the reply. Other replies and interrupt packets are delivered meanwhile; nothing else runs.
Result<ScsReplyData> scsDeviceExecute(SensorDevice& device, ScsCommandRequest request, Millis timeout);

// Drops the command's completion. The command keeps its place until its reply has come and was unwrapped.
void scsDeviceCancelTransfer(SensorDevice& device, ScsSequence sequence);
// Calls the completion of every command and interrupt read with `status` now, in place of later.
void scsDeviceCancelCompletions(SensorDevice& device, PalStatus status);

// For the fingerprint and the interrupt queue.
PalStatus scsDeviceQueueRead(SensorDevice& device, TransferQueue queue, ScsRead read);
PalStatus scsDeviceQueueEventRead(SensorDevice& device);

PalStatus scsTransferStateToStatus(TransferState state);

// Whether none of the devices has a command or a read under way.
bool scsServiceDevicesIdle(std::span<const std::shared_ptr<SensorDevice>> devices);

// The service step's visits. Those that give a bool tell whether they ended a transfer.
void scsServiceSubmitTransfers(SensorDevice& device);
bool scsServiceMatchReplies(SensorDevice& device);
bool scsServiceProcessFingerprintData(SensorDevice& device);
bool scsServiceProcessInterruptData(SensorDevice& device);

// These make the visits themselves, sleeping between the transport's signals, until `done` says so: the first those
// for commands and interrupt packets, the second that for fingerprint data. Or PAL_STATUS_TIMEOUT.
PalStatus scsDeviceWaitCommands(SensorDevice& device, const std::function<bool()>& done, Millis timeout);
PalStatus scsDeviceWaitFingerprint(SensorDevice& device, const std::function<bool()>& done, Millis timeout);

}  // namespace ksr
