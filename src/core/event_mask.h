// The filter on the events of a client or a sensor.
#pragma once

#include <atomic>
#include <cstdint>

#include "pal/result.h"

namespace ksr {

// Bit n lets event n through; ids beyond the last bit never pass. Any thread may use it.
class EventMask {
public:
    static constexpr uint32_t kAllEvents = 0;

    bool passes(uint32_t id) const { return id < 64 && (bits_ >> id & 1) != 0; }

    PalStatus set(uint32_t id, bool enable) {
        if (id > kLastSingleId) return palFail(PAL_STATUS_INVALID_PARAMETER);
        const uint64_t chosen = id == kAllEvents ? ~uint64_t{0} : uint64_t{1} << id;
        enable ? bits_ |= chosen : bits_ &= ~chosen;
        return PAL_STATUS_SUCCESS;
    }

private:
    static constexpr uint32_t kLastSingleId = 32;

    std::atomic<uint64_t> bits_ = ~uint64_t{0};
};

}  // namespace ksr
