// What the flash layer keeps for each device.
#pragma once

#include <atomic>
#include <cstdint>

namespace ksr {

struct ScsFlashState {
    std::atomic<uint32_t> size = 0;  // bytes, as initialisation found it; 0 without flash
};

}  // namespace ksr
