#include "pal/os/usb.h"

#include "ksr/native_host.h"

namespace ksr {

// The interface handle brings its functions along, so there is nothing to load.
struct UsbLibrary {};

namespace {

template <class Function, class... Arguments>
SystemError call(void* handle, Function KsrUsbInterface::* function, Arguments... arguments) {
    auto* const table = static_cast<KsrUsbInterface*>(handle);
    return (table->*function)(table, arguments...);
}

}  // namespace

Result<std::shared_ptr<const UsbLibrary>> palWinUsbLoad() { return std::make_shared<const UsbLibrary>(); }
void palWinUsbUnload() {}

SystemError UsbInterface::getDescriptor(uint8_t type, ByteSpan descriptor) const {
    return call(handle_, &KsrUsbInterface::getDescriptor, type, descriptor.data(),
                static_cast<uint32_t>(descriptor.size()));
}

SystemError UsbInterface::controlTransfer(const UsbSetupPacket& setup, ByteSpan data) const {
    return call(handle_, &KsrUsbInterface::controlTransfer, setup.data(), data.data());
}

SystemError UsbInterface::queryPipe(uint8_t index, uint8_t& endpoint) const {
    return call(handle_, &KsrUsbInterface::queryPipe, index, &endpoint);
}

SystemError UsbInterface::abortPipe(uint8_t endpoint) const {
    return call(handle_, &KsrUsbInterface::abortPipe, endpoint);
}

SystemError UsbInterface::resetPipe(uint8_t endpoint) const {
    return call(handle_, &KsrUsbInterface::resetPipe, endpoint);
}

SystemError UsbInterface::getPipePolicy(uint8_t endpoint, UsbPipePolicy policy, uint32_t& value) const {
    return call(handle_, &KsrUsbInterface::getPipePolicy, endpoint, static_cast<uint32_t>(policy), &value);
}

SystemError UsbInterface::setPipePolicy(uint8_t endpoint, UsbPipePolicy policy, uint32_t value) const {
    return call(handle_, &KsrUsbInterface::setPipePolicy, endpoint, static_cast<uint32_t>(policy), value);
}

SystemError UsbInterface::getPowerPolicy(UsbPowerPolicy policy, uint32_t& value) const {
    return call(handle_, &KsrUsbInterface::getPowerPolicy, static_cast<uint32_t>(policy), &value);
}

SystemError UsbInterface::setPowerPolicy(UsbPowerPolicy policy, uint32_t value) const {
    return call(handle_, &KsrUsbInterface::setPowerPolicy, static_cast<uint32_t>(policy), value);
}

}  // namespace ksr
