// A sensor's USB interface, set up for use: its descriptors, its policies and its four pipes.
#pragma once

#include <memory>
#include <string_view>

#include "ksr/host.h"
#include "pal/device/usb_types.h"
#include "pal/os/overlapped.h"
#include "pal/os/usb.h"

namespace ksr {

// Any thread. Failures are PAL_STATUS_FAILED unless said otherwise.
class WinUsbDevice {
public:
    // Takes the interface from the host, keeps the device awake, resets its pipes and sets their policies.
    // PAL_STATUS_DEVICE_OPEN_FAILED without a host, and when the device had to be restarted: it then arrives anew.
    static Result<std::unique_ptr<WinUsbDevice>> open(std::string_view devicePath);

    WinUsbDevice(const WbfUsbInterfaceFunctions& host, UsbInterface usb) : host_(host), usb_(std::move(usb)) {}

    // Gives the device its own suspend delay back.
    void close() const;

    // The host owns the device's file, so this is the system's invalid handle.
    void* fileHandle() const { return reinterpret_cast<void*>(intptr_t{-1}); }

    Result<SensorDriverInfo> driverInfo() const;

    // Puts the device into its first configuration, unless it is there.
    PalStatus selectConfiguration() const;

    // Hands a transfer to the host: a write on the request pipe, a read on the others. False if it is refused.
    bool startTransfer(UsbPipe pipe, ByteSpan buffer, Overlapped& overlapped) const;
    PalStatus abortPipe(UsbPipe pipe) const;  // PAL_STATUS_OS_ERROR
    void reportLossToHost() const { host_.deviceLost(); }

    Result<Millis> pipeTimeout(UsbPipe pipe) const;
    PalStatus setPipeTimeout(UsbPipe pipe, Millis timeout) const;

    // kForever keeps the device awake, and 0 stands for its own delay. Fails if it may not suspend at all.
    PalStatus setSuspendDelay(Millis delay) const;

private:
    PalStatus takeOverPowerPolicy(std::string_view devicePath);
    PalStatus preparePipes() const;
    PalStatus resetPipe(UsbPipe pipe) const;
    Result<uint8_t> endpointOf(UsbPipe pipe) const;
    PalStatus setPipePolicy(UsbPipe pipe, UsbPipePolicy policy, uint32_t value) const;
    Result<uint8_t> configuration() const;
    PalStatus setConfiguration(uint8_t value) const;

    const WbfUsbInterfaceFunctions host_;
    const UsbInterface usb_;
    bool autoSuspend_ = false;
    Millis defaultSuspendDelay_ = 0;
};

}  // namespace ksr
