#include "pal/device/sensor.h"

#include "pal/device/driver_x.h"
#include "pal/device/sensor_list.h"
#include "pal/os/device_bus.h"
#include "pal/platform.h"

namespace ksr {
namespace {

// Callers hear of one failure only; the trace has the transport's own reason.
PalStatus ioStatus(bool succeeded) { return succeeded ? PAL_STATUS_SUCCESS : palFail(PAL_STATUS_DEVICE_IO_FAILED); }

}  // namespace

SensorRecord::SensorRecord(SensorList& list, std::string_view path, std::unique_ptr<DriverX> openTransport)
    : devicePath(path), transport(std::move(openTransport)), list_(list) {
    list_.add(*this);
}

SensorRecord::~SensorRecord() { list_.remove(*this); }

Result<std::unique_ptr<SensorRecord>> palSensorOpen(PalContext& platform, std::string_view devicePath) {
    if (devicePath.find("tcp") != std::string_view::npos) return palFail(PAL_STATUS_DEVICE_OPEN_FAILED);
    auto transport = DriverX::open(devicePath);
    if (!transport.ok()) return palFail(PAL_STATUS_DEVICE_OPEN_FAILED);
    return std::make_unique<SensorRecord>(platform.sensors, devicePath, *std::move(transport));
}

PalStatus palSensorQueueTransfer(SensorRecord& sensor, TransferQueue queue,
                                 std::shared_ptr<QueuedReadRequest> request) {
    return ioStatus(request && sensor.transport->worker().queue(queue, std::move(request)));
}

PalStatus palSensorFlushQueue(SensorRecord& sensor, TransferQueue queue) {
    sensor.transport->worker().flush(queue);
    return PAL_STATUS_SUCCESS;
}

PalStatus palSensorStartFingerprintReads(SensorRecord& sensor) {
    sensor.transport->worker().startFingerprintReads();
    // The reads should be waiting before the caller makes the sensor send.
    std::this_thread::yield();
    return palSensorCheckDevice(sensor);
}

PalStatus palSensorCheckDevice(SensorRecord& sensor) { return ioStatus(sensor.transport->worker().running()); }

Result<SensorDriverInfo> palSensorGetDeviceInfo(SensorRecord& sensor) {
    const auto info = sensor.transport->usb().driverInfo();
    PAL_TRY(ioStatus(info.ok()));
    return info;
}

PalStatus palSensorEnableSelectiveSuspend(SensorRecord& sensor, Millis idleDelay) {
    return ioStatus(sensor.transport->usb().setSuspendDelay(idleDelay) == PAL_STATUS_SUCCESS);
}

PalStatus palSensorDisableSelectiveSuspend(SensorRecord& sensor) {
    return palSensorEnableSelectiveSuspend(sensor, kForever);
}

Result<PipeTimeouts> palSensorGetPipeTimeouts(SensorRecord& sensor) {
    PipeTimeouts timeouts{};
    PAL_TRY_ASSIGN(timeouts.reply, palSensorGetPipeTimeout(sensor, UsbPipe::Reply));
    PAL_TRY_ASSIGN(timeouts.request, palSensorGetPipeTimeout(sensor, UsbPipe::Request));
    return timeouts;
}

Result<Millis> palSensorGetPipeTimeout(SensorRecord& sensor, UsbPipe pipe) {
    return sensor.transport->usb().pipeTimeout(pipe);
}

PalStatus palSensorSetPipeTimeout(SensorRecord& sensor, UsbPipe pipe, Millis timeout) {
    return sensor.transport->usb().setPipeTimeout(pipe, timeout);
}

PalStatus palSensorRestartDevice(std::string_view devicePath) {
    return palDrvrxUsbRestartDevice(devicePath) ? PAL_STATUS_SUCCESS : palFail(PAL_STATUS_RESTART_FAILED);
}

PalStatus palSensorEnableDevice(std::string_view devicePath, bool enable) {
    return palDrvrxUsbEnableDevice(devicePath, enable) ? PAL_STATUS_SUCCESS : palFail(PAL_STATUS_OS_ERROR);
}

}  // namespace ksr
