#include "sim/host/os/win32/redirect.h"

#include <windows.h>

#include <stdexcept>

#include "pal/bytes.h"

namespace ksr::sim {

Redirect::Redirect(const char* library, const char* name, uintptr_t replacement)
    : function_(reinterpret_cast<uint8_t*>(GetProcAddress(GetModuleHandleA(library), name))) {
    if (!function_) throw std::runtime_error(name);
    ByteWriter jump;
    if constexpr (sizeof(void*) == 8) {
        jump.u8(0x48).u8(0xB8).u64(replacement);
    } else {
        jump.u8(0xB8).u32(static_cast<uint32_t>(replacement));
    }
    storeBytes(other_, 0, jump.u8(0xFF).u8(0xE0).written());
    swapCode();
}

Redirect::~Redirect() { swapCode(); }

void Redirect::swapCode() {
    DWORD protection = 0;
    VirtualProtect(function_, other_.size(), PAGE_EXECUTE_READWRITE, &protection);
    std::swap_ranges(other_.begin(), other_.end(), function_);
    VirtualProtect(function_, other_.size(), protection, &protection);
    FlushInstructionCache(GetCurrentProcess(), function_, other_.size());
}

}  // namespace ksr::sim
