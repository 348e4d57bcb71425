// USB set-up on an interface that the host has opened: through WinUSB on Windows, through the host's own table
// elsewhere. Pipe transfers do not pass here.
#pragma once

#include <array>
#include <memory>

#include "pal/bytes.h"
#include "pal/result.h"

namespace ksr {

// 0, or the system's error code.
using SystemError = uint32_t;

enum class UsbPipePolicy : uint32_t { ShortPacketTerminate = 0x01, TransferTimeout = 0x03 };
enum class UsbPowerPolicy : uint32_t { AutoSuspend = 0x81, SuspendDelay = 0x83 };

// Request type, request, value (u16), index (u16), length (u16).
using UsbSetupPacket = std::array<uint8_t, 8>;

// What serves the set-up calls. It stays loaded for as long as anyone holds it.
struct UsbLibrary;

// Loads it unless that is done. PAL_STATUS_OS_ERROR when it is missing or lacks a function.
Result<std::shared_ptr<const UsbLibrary>> palWinUsbLoad();
void palWinUsbUnload();

// Any thread. Descriptors are those of index 0, and pipes those of alternate setting 0.
class UsbInterface {
public:
    UsbInterface(std::shared_ptr<const UsbLibrary> library, void* handle)
        : library_(std::move(library)), handle_(handle) {}

    // Fails unless the descriptor fills the buffer.
    SystemError getDescriptor(uint8_t type, ByteSpan descriptor) const;
    SystemError controlTransfer(const UsbSetupPacket& setup, ByteSpan data) const;

    SystemError queryPipe(uint8_t index, uint8_t& endpoint) const;
    SystemError abortPipe(uint8_t endpoint) const;
    SystemError resetPipe(uint8_t endpoint) const;

    SystemError getPipePolicy(uint8_t endpoint, UsbPipePolicy policy, uint32_t& value) const;
    SystemError setPipePolicy(uint8_t endpoint, UsbPipePolicy policy, uint32_t value) const;
    SystemError getPowerPolicy(UsbPowerPolicy policy, uint32_t& value) const;
    SystemError setPowerPolicy(UsbPowerPolicy policy, uint32_t value) const;

private:
    std::shared_ptr<const UsbLibrary> library_;
    void* handle_;  // the host's
};

}  // namespace ksr
