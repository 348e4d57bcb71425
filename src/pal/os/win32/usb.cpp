#include "pal/os/usb.h"

#include <windows.h>

#include <winusb.h>

#include <mutex>

#include "pal/os/module.h"

namespace ksr {

struct UsbLibrary {
    std::unique_ptr<Module> module;
    decltype(&WinUsb_GetDescriptor) getDescriptor = nullptr;
    decltype(&WinUsb_ControlTransfer) controlTransfer = nullptr;
    decltype(&WinUsb_QueryPipe) queryPipe = nullptr;
    decltype(&WinUsb_AbortPipe) abortPipe = nullptr;
    decltype(&WinUsb_ResetPipe) resetPipe = nullptr;
    decltype(&WinUsb_GetPipePolicy) getPipePolicy = nullptr;
    decltype(&WinUsb_SetPipePolicy) setPipePolicy = nullptr;
    decltype(&WinUsb_GetPowerPolicy) getPowerPolicy = nullptr;
    decltype(&WinUsb_SetPowerPolicy) setPowerPolicy = nullptr;
};

namespace {

// The host calls these in our place, but a library without them is no WinUSB.
constexpr std::array kOtherFunctions{"WinUsb_Initialize", "WinUsb_Free",      "WinUsb_SetCurrentAlternateSetting",
                                     "WinUsb_ReadPipe",   "WinUsb_WritePipe", "WinUsb_GetCurrentAlternateSetting"};

std::mutex loadMutex;
std::shared_ptr<const UsbLibrary> loaded;

bool resolveAll(UsbLibrary& library) {
    const auto resolve = [&]<class Function>(Function*& function, const char* name) {
        function = library.module->function<Function>(name);
        return function != nullptr;
    };
    return std::ranges::all_of(kOtherFunctions,
                               [&](const char* name) { return library.module->function<void()>(name); }) &&
           resolve(library.getDescriptor, "WinUsb_GetDescriptor") &&
           resolve(library.controlTransfer, "WinUsb_ControlTransfer") &&
           resolve(library.queryPipe, "WinUsb_QueryPipe") && resolve(library.abortPipe, "WinUsb_AbortPipe") &&
           resolve(library.resetPipe, "WinUsb_ResetPipe") && resolve(library.getPipePolicy, "WinUsb_GetPipePolicy") &&
           resolve(library.setPipePolicy, "WinUsb_SetPipePolicy") &&
           resolve(library.getPowerPolicy, "WinUsb_GetPowerPolicy") &&
           resolve(library.setPowerPolicy, "WinUsb_SetPowerPolicy");
}

SystemError errorOf(BOOL succeeded) {
    if (succeeded) return ERROR_SUCCESS;
    const DWORD error = GetLastError();
    return error != ERROR_SUCCESS ? error : ERROR_GEN_FAILURE;
}

// A policy of one byte is the first byte of the little-endian word that holds it.
ULONG sizeOf(UsbPipePolicy policy) { return policy == UsbPipePolicy::ShortPacketTerminate ? 1 : 4; }
ULONG sizeOf(UsbPowerPolicy policy) { return policy == UsbPowerPolicy::AutoSuspend ? 1 : 4; }

}  // namespace

Result<std::shared_ptr<const UsbLibrary>> palWinUsbLoad() {
    const std::lock_guard lock(loadMutex);
    if (loaded) return loaded;
    UsbLibrary library{palLoadSystemLibrary("WINUSB.DLL")};
    if (!library.module || !resolveAll(library)) return palFail(PAL_STATUS_OS_ERROR);
    loaded = std::make_shared<const UsbLibrary>(std::move(library));
    return loaded;
}

void palWinUsbUnload() {
    const std::lock_guard lock(loadMutex);
    loaded.reset();
}

SystemError UsbInterface::getDescriptor(uint8_t type, ByteSpan descriptor) const {
    const auto size = static_cast<ULONG>(descriptor.size());
    ULONG received = 0;
    const SystemError error = errorOf(library_->getDescriptor(handle_, type, 0, 0, descriptor.data(), size, &received));
    return error || received == size ? error : ERROR_INVALID_DATA;
}

SystemError UsbInterface::controlTransfer(const UsbSetupPacket& setup, ByteSpan data) const {
    ByteReader fields(setup);
    const WINUSB_SETUP_PACKET packet{fields.u8(), fields.u8(), fields.u16(), fields.u16(), fields.u16()};
    ULONG transferred = 0;
    return errorOf(library_->controlTransfer(handle_, packet, data.data(), static_cast<ULONG>(data.size()),
                                             &transferred, nullptr));
}

SystemError UsbInterface::queryPipe(uint8_t index, uint8_t& endpoint) const {
    WINUSB_PIPE_INFORMATION pipe{};
    const SystemError error = errorOf(library_->queryPipe(handle_, 0, index, &pipe));
    endpoint = pipe.PipeId;
    return error;
}

SystemError UsbInterface::abortPipe(uint8_t endpoint) const { return errorOf(library_->abortPipe(handle_, endpoint)); }
SystemError UsbInterface::resetPipe(uint8_t endpoint) const { return errorOf(library_->resetPipe(handle_, endpoint)); }

SystemError UsbInterface::getPipePolicy(uint8_t endpoint, UsbPipePolicy policy, uint32_t& value) const {
    ULONG size = sizeOf(policy);
    value = 0;
    return errorOf(library_->getPipePolicy(handle_, endpoint, static_cast<ULONG>(policy), &size, &value));
}

SystemError UsbInterface::setPipePolicy(uint8_t endpoint, UsbPipePolicy policy, uint32_t value) const {
    return errorOf(library_->setPipePolicy(handle_, endpoint, static_cast<ULONG>(policy), sizeOf(policy), &value));
}

SystemError UsbInterface::getPowerPolicy(UsbPowerPolicy policy, uint32_t& value) const {
    ULONG size = sizeOf(policy);
    value = 0;
    return errorOf(library_->getPowerPolicy(handle_, static_cast<ULONG>(policy), &size, &value));
}

SystemError UsbInterface::setPowerPolicy(UsbPowerPolicy policy, uint32_t value) const {
    return errorOf(library_->setPowerPolicy(handle_, static_cast<ULONG>(policy), sizeOf(policy), &value));
}

}  // namespace ksr
