#include "scs/config/config_set.h"

#include "flex/line.h"
#include "pal/trace.h"

namespace ksr {

SensorConfigSet scsSorvixConfigSetBitDepth(SensorConfigSet set, uint32_t bitDepth) {
    constexpr uint32_t kFullDepth = 8;
    constexpr uint32_t kLineAlignment = 16;
    // A record that changes part of a register: here, bits 4 to 7 of the one at address 0.
    constexpr uint16_t kModifyRecord = 5;
    constexpr uint32_t kKeptBits = 0xFFFFFF0F;

    const uint32_t depth = std::min(bitDepth, kFullDepth);
    if (depth == set.params.bitDepth) return set;
    if (set.params.bitDepth != kFullDepth) {
        palTrace(PAL_TRACE_LEVEL_WARNING);
        return set;
    }

    const Bytes change = ByteWriter().u16(0).u32(kKeptBits).u32(0).u32(depth << 4).take();
    set.script = ByteWriter()
                     .bytes(set.script)
                     .u16(kModifyRecord)
                     .u16(static_cast<uint16_t>(change.size()))
                     .bytes(change)
                     .take();

    const size_t pixelBytes = (depth * (set.params.lineSize - kLineHeaderSize) + 7) / 8;
    set.params.lineSize =
        static_cast<uint32_t>((kLineHeaderSize + pixelBytes + kLineAlignment - 1) / kLineAlignment * kLineAlignment);
    set.params.bitDepth = depth;
    return set;
}

}  // namespace ksr
