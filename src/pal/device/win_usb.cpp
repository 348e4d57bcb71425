#include "pal/device/win_usb.h"

#include "pal/device/device_path.h"
#include "pal/device/host_functions.h"
#include "pal/device/sensor_names.h"
#include "pal/event_log.h"
#include "pal/os/device_bus.h"
#include "pal/os/version.h"
#include "pal/settings.h"

namespace ksr {
namespace {

constexpr uint32_t kEventUsbCallFailed = 0xC001002C;
constexpr uint32_t kEventIdleSettingChanged = 0x8001002E;

constexpr Millis kCommandPipeTimeout = 2000;

constexpr uint32_t kCapabilityRemovable = 0x04;
constexpr uint32_t kCapabilitySurpriseRemoval = 0x80;
constexpr std::string_view kIdleInWorkingState = "IdleInWorkingState";

constexpr uint8_t kDeviceDescriptor = 1;
constexpr size_t kDeviceDescriptorSize = 18;
constexpr size_t kSubClassOffset = 5;
constexpr size_t kVendorIdOffset = 8;
constexpr size_t kProductIdOffset = 10;

constexpr uint8_t kConfigurationDescriptor = 2;
constexpr size_t kConfigurationDescriptorSize = 9;
constexpr size_t kConfigurationValueOffset = 5;

constexpr uint8_t kToDevice = 0x00;
constexpr uint8_t kFromDevice = 0x80;
constexpr uint8_t kGetConfiguration = 8;
constexpr uint8_t kSetConfiguration = 9;

PalStatus checked(SystemError error) { return error ? PAL_STATUS_FAILED : PAL_STATUS_SUCCESS; }

PalStatus logged(const char* function, SystemError error) {
    if (error) palEventLog(PAL_EVENTLOG_ERROR, kEventUsbCallFailed, "%s: %d", function, static_cast<int>(error));
    return checked(error);
}

// Empty for a path that leads to no key.
std::string powerKeyOf(std::string_view devicePath) {
    const auto key = palSensorGetRegistryPath(devicePath);
    return key.ok() ? *key + R"(\WDF)" : std::string();
}

bool palDrvrxUsbSelectiveSuspendDisabled(std::string_view devicePath) {
    const auto driver = palDrvrxUsbHostControllerOf(kSensorName, devicePath);
    return driver &&
           palRegReadDword(R"(SYSTEM\CurrentControlSet\Control\Class\)" + *driver, "HcDisableSelectiveSuspend", 0);
}

// Before Windows Vista, a device must not idle under a controller that forbids it. The setting is read when the
// device starts, hence the restart. Says whether it came to that.
bool palDrvrxUsbFixIdleSetting(std::string_view devicePath) {
    if (!palIsBeforeVista() || !palDrvrxUsbSelectiveSuspendDisabled(devicePath)) return false;
    const std::string key = powerKeyOf(devicePath);
    if (key.empty() || palRegReadDword(key, kIdleInWorkingState, 0) == 0) return false;
    if (palRegWriteDword(key, kIdleInWorkingState, 0) != PAL_STATUS_SUCCESS) return false;
    return palDrvrxUsbRestartDevice(devicePath);
}

PalStatus allowSurpriseRemoval(std::string_view devicePath) {
    PAL_TRY_ASSIGN(const std::string key, palSensorGetHardwareKey(devicePath));
    const DwordSetting capabilities{key, "Capabilities", kCapabilityRemovable};
    return capabilities.write(capabilities.read() | kCapabilitySurpriseRemoval);
}

}  // namespace

Result<std::unique_ptr<WinUsbDevice>> WinUsbDevice::open(std::string_view devicePath) {
    const auto host = palHostGetFunctions();
    if (!host) return palFail(PAL_STATUS_DEVICE_OPEN_FAILED);
    PAL_TRY_ASSIGN(auto library, palWinUsbLoad());
    if (palDrvrxUsbFixIdleSetting(devicePath)) {
        palEventLog(PAL_EVENTLOG_WARNING, kEventIdleSettingChanged);
        return palFail(PAL_STATUS_DEVICE_OPEN_FAILED);
    }
    palTolerate(allowSurpriseRemoval(devicePath));

    void* const handle = host->getInterfaceHandle();
    if (!handle) return palFail(PAL_STATUS_FAILED);
    auto device = std::make_unique<WinUsbDevice>(*host, UsbInterface(std::move(library), handle));
    PAL_TRY(device->takeOverPowerPolicy(devicePath));
    if (const PalStatus status = device->preparePipes(); status != PAL_STATUS_SUCCESS) {
        device->close();
        return palFail(status);
    }
    return device;
}

PalStatus WinUsbDevice::takeOverPowerPolicy(std::string_view devicePath) {
    uint32_t autoSuspend = 0;
    PAL_TRY(checked(usb_.getPowerPolicy(UsbPowerPolicy::AutoSuspend, autoSuspend)));
    PAL_TRY(checked(usb_.getPowerPolicy(UsbPowerPolicy::SuspendDelay, defaultSuspendDelay_)));
    const std::string key = powerKeyOf(devicePath);
    autoSuspend_ = (key.empty() ? autoSuspend : palRegReadDword(key, kIdleInWorkingState, autoSuspend)) != 0;
    return autoSuspend_ ? setSuspendDelay(kForever) : PAL_STATUS_SUCCESS;
}

PalStatus WinUsbDevice::preparePipes() const {
    for (const UsbPipe pipe : {UsbPipe::Request, UsbPipe::Reply, UsbPipe::Fingerprint, UsbPipe::Interrupt}) {
        palTolerate(resetPipe(pipe));
    }
    PAL_TRY(setPipeTimeout(UsbPipe::Reply, kCommandPipeTimeout));
    PAL_TRY(setPipePolicy(UsbPipe::Request, UsbPipePolicy::ShortPacketTerminate, 1));
    return setPipeTimeout(UsbPipe::Request, kCommandPipeTimeout);
}

void WinUsbDevice::close() const {
    if (autoSuspend_) palTolerate(setSuspendDelay(defaultSuspendDelay_));
}

Result<SensorDriverInfo> WinUsbDevice::driverInfo() const {
    std::array<uint8_t, kDeviceDescriptorSize> descriptor{};
    PAL_TRY(checked(usb_.getDescriptor(kDeviceDescriptor, descriptor)));
    SensorDriverInfo info;
    info.productId = loadU16(descriptor, kProductIdOffset);
    info.vendorId = loadU16(descriptor, kVendorIdOffset);
    info.interfaceType = descriptor[kSubClassOffset] >> 4;
    info.securityMode = descriptor[kSubClassOffset] & 0x0F;
    return info;
}

PalStatus WinUsbDevice::selectConfiguration() const {
    std::array<uint8_t, kConfigurationDescriptorSize> descriptor{};
    PAL_TRY(checked(usb_.getDescriptor(kConfigurationDescriptor, descriptor)));
    const uint8_t wanted = descriptor[kConfigurationValueOffset];
    PAL_TRY_ASSIGN(const uint8_t active, configuration());
    if (active != 0 && active == wanted) return PAL_STATUS_SUCCESS;
    PAL_TRY(setConfiguration(0));
    return setConfiguration(wanted);
}

Result<uint8_t> WinUsbDevice::configuration() const {
    const UsbSetupPacket setup{kFromDevice, kGetConfiguration, 0, 0, 0, 0, 1, 0};
    std::array<uint8_t, 1> value{};
    PAL_TRY(logged("WinUsb_ControlTransfer", usb_.controlTransfer(setup, value)));
    return value[0];
}

PalStatus WinUsbDevice::setConfiguration(uint8_t value) const {
    return checked(usb_.controlTransfer({kToDevice, kSetConfiguration, value, 0, 0, 0, 0, 0}, {}));
}

bool WinUsbDevice::startTransfer(UsbPipe pipe, ByteSpan buffer, Overlapped& overlapped) const {
    const auto length = static_cast<uint32_t>(buffer.size());
    if (pipe == UsbPipe::Request) return host_.writePipe(buffer.data(), length, overlapped.record()) == 0;
    return host_.readPipe(buffer.data(), length, overlapped.record(), static_cast<uint32_t>(pipe)) == 0;
}

PalStatus WinUsbDevice::abortPipe(UsbPipe pipe) const {
    const auto endpoint = endpointOf(pipe);
    return endpoint.ok() && usb_.abortPipe(*endpoint) == 0 ? PAL_STATUS_SUCCESS : palFail(PAL_STATUS_OS_ERROR);
}

PalStatus WinUsbDevice::resetPipe(UsbPipe pipe) const {
    PAL_TRY_ASSIGN(const uint8_t endpoint, endpointOf(pipe));
    return logged("WinUsb_ResetPipe", usb_.resetPipe(endpoint));
}

Result<Millis> WinUsbDevice::pipeTimeout(UsbPipe pipe) const {
    PAL_TRY_ASSIGN(const uint8_t endpoint, endpointOf(pipe));
    Millis timeout = 0;
    PAL_TRY(checked(usb_.getPipePolicy(endpoint, UsbPipePolicy::TransferTimeout, timeout)));
    return timeout;
}

PalStatus WinUsbDevice::setPipeTimeout(UsbPipe pipe, Millis timeout) const {
    return setPipePolicy(pipe, UsbPipePolicy::TransferTimeout, timeout);
}

PalStatus WinUsbDevice::setPipePolicy(UsbPipe pipe, UsbPipePolicy policy, uint32_t value) const {
    PAL_TRY_ASSIGN(const uint8_t endpoint, endpointOf(pipe));
    return checked(usb_.setPipePolicy(endpoint, policy, value));
}

PalStatus WinUsbDevice::setSuspendDelay(Millis delay) const {
    if (!autoSuspend_) return palFail(PAL_STATUS_FAILED);
    return checked(usb_.setPowerPolicy(UsbPowerPolicy::SuspendDelay, delay ? delay : defaultSuspendDelay_));
}

Result<uint8_t> WinUsbDevice::endpointOf(UsbPipe pipe) const {
    uint8_t endpoint = 0;
    PAL_TRY(checked(usb_.queryPipe(static_cast<uint8_t>(pipe), endpoint)));
    return endpoint;
}

}  // namespace ksr
