// The door to an attached sensor: every transfer and every USB policy goes through its SensorRecord.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "pal/device/transfer.h"
#include "pal/device/usb_types.h"
#include "pal/result.h"

namespace ksr {

class DriverX;
class SensorList;
struct PalContext;

// One open sensor. Any number of threads may use it, but none while it is destroyed. Destroying it closes the sensor
// and ends every transfer that is left as Flushed; like a flush, that waits for the transport's worker, which in turn
// may be inside a PnpCallback. The platform object must outlive it.
struct SensorRecord {
    SensorRecord(SensorList& list, std::string_view path, std::unique_ptr<DriverX> openTransport);
    ~SensorRecord();

    const std::string devicePath;
    const std::unique_ptr<DriverX> transport;

private:
    SensorList& list_;
};

// PAL_STATUS_DEVICE_OPEN_FAILED when the device cannot be set up, the host has not handed in its functions, or the
// path names a remote ("tcp") sensor, for which there is no transport.
Result<std::unique_ptr<SensorRecord>> palSensorOpen(PalContext& platform, std::string_view devicePath);

// The functions from here to the pipe time-outs fail with PAL_STATUS_DEVICE_IO_FAILED.

// Never blocks. What becomes of the transfer shows in its state; after a failure here the transport has not kept it.
PalStatus palSensorQueueTransfer(SensorRecord& sensor, TransferQueue queue, std::shared_ptr<QueuedReadRequest> request);

// Aborts the queue's pipe, and returns when every transfer of the queue is final, whatever the host does.
PalStatus palSensorFlushQueue(SensorRecord& sensor, TransferQueue queue);

PalStatus palSensorStartFingerprintReads(SensorRecord& sensor);
PalStatus palSensorCheckDevice(SensorRecord& sensor);
Result<SensorDriverInfo> palSensorGetDeviceInfo(SensorRecord& sensor);

// Lets the sensor suspend after `idleDelay` (0: the device's own delay). Both fail if it may not suspend at all.
PalStatus palSensorEnableSelectiveSuspend(SensorRecord& sensor, Millis idleDelay);
PalStatus palSensorDisableSelectiveSuspend(SensorRecord& sensor);

// How long the transport advises to wait for a command.
inline constexpr Millis kDriverCommandTimeout = 5000;

// A time-out of 0 is none. These fail with PAL_STATUS_FAILED.
Result<PipeTimeouts> palSensorGetPipeTimeouts(SensorRecord& sensor);
Result<Millis> palSensorGetPipeTimeout(SensorRecord& sensor, UsbPipe pipe);
PalStatus palSensorSetPipeTimeout(SensorRecord& sensor, UsbPipe pipe, Millis timeout);

// The device leaves and arrives anew. PAL_STATUS_RESTART_FAILED when it is absent or the system refuses.
PalStatus palSensorRestartDevice(std::string_view devicePath);

// PAL_STATUS_OS_ERROR when the system refuses.
PalStatus palSensorEnableDevice(std::string_view devicePath, bool enable);

}  // namespace ksr
