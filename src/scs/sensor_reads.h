// What a sensor sends besides replies: bulk data on the fingerprint pipe, and packets on the interrupt pipe.
// Each read has a buffer of its own, so nothing of the caller's is ever left with the transport.
#pragma once

#include "scs/commands/task.h"
#include "scs/sensor.h"

namespace ksr {

// Queues a read of `length` bytes. It is started while reading is on. The completion runs in the service step or in
// scsSensorWaitFpTransfer, never in the wait for a command; it is dropped uncalled when the device is closed.
PalStatus scsSensorQueueFpRead(ScsSensor& sensor, uint32_t length, ScsReadCompletion completion);
// With `firstBuffer`, the completion also hears KSR_STATUS_DATA_UNDER_WAY, without data, on every pass between the
// arrival of the first 64 bytes and that of the rest.
PalStatus scsSensorQueueFpReadEx(ScsSensor& sensor, uint32_t length, bool firstBuffer, ScsReadCompletion completion);

PalStatus scsSensorStartFpRead(ScsSensor& sensor);
// Turns reading off, frees the sensor from its capture, and ends every queued read with KSR_STATUS_TRANSFER_FLUSHED.
PalStatus scsSensorStopFpRead(ScsSensor& sensor);

// Delivers fingerprint data until `done` says so, or PAL_STATUS_TIMEOUT.
PalStatus scsSensorWaitFpTransfer(ScsSensor& sensor, const std::function<bool()>& done, Millis timeout);

// One blocking read of up to `length` bytes: queues it, has `trigger` make the sensor send, and waits. The caller
// stops reading afterwards, whatever the outcome.
Result<Bytes> scsSensorReadFpData(ScsSensor& sensor, uint32_t length, Millis timeout,
                                  const std::function<PalStatus()>& trigger);

// Fills `data` with what the serial flash answers to `command`, whose first byte is the opcode. The size of `data` is a
// multiple of 64, except on the Pelmo family, which takes `address` and only the opcode of `command`.
PalStatus scsSensorSpiFlashTransfer(ScsSensor& sensor, uint32_t address, ByteView command, ByteSpan data);
// The same as a task, which gives the `length` bytes.
ScsTask<Result<Bytes>> scsTaskSpiFlashTransfer(ScsTaskLink& link, uint32_t address, SecretBytes command,
                                               uint32_t length);
// The flash layer's state on the sensor's device, which the pointer keeps alive.
Result<std::shared_ptr<ScsFlashState>> scsSensorGetFlashContextSlot(const ScsSensor& sensor);

inline constexpr uint32_t kInterruptPacketSize = 5;

PalStatus scsSensorQueueInterruptRead(ScsSensor& sensor, uint32_t length, ScsReadCompletion completion);
// Ends the queued reads: silently with `dropCallbacks`, else with KSR_STATUS_CANCELLED. False when the device does not
// use its interrupt pipe.
Result<bool> scsSensorCancelInterruptRead(ScsSensor& sensor, bool dropCallbacks);
// Throws away the packets that the sensor has stored up.
PalStatus scsSensorFlushInterruptPipe(ScsSensor& sensor);

}  // namespace ksr
