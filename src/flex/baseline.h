// Baselines: what the sensor sends with no finger on it, averaged so that the imager can take it off the picture.
//
// Plain values: assignment is the deep copy.
#pragma once

#include "flex/line_layout.h"

namespace ksr {

struct ScsDataBlock {
    enum class Kind : uint32_t {
        kUnchecked = 0,
        kUsable = 1,
        kRejected = 2,
    };

    Kind kind = Kind::kUnchecked;
    uint32_t elementCount = 0;
    uint32_t elementSize = 0;
    Bytes data;  // elementCount x elementSize bytes

    bool usable() const { return kind == Kind::kUsable; }
};

struct ScsBaselineSet {
    ScsDataBlock prepared;  // block 0: raw lines taken ahead of time
    ScsDataBlock lines;     // block 1: raw lines taken just before a capture
    ScsDataBlock derived;   // block 2: one decoded line, with a header of zeros, made from either
};

// Averages the quiet ones among the raw `lines` into `derived`, and marks `lines` usable or rejected. A rejected set
// (a finger lay on the sensor, say) leaves `derived` and `varianceLimit` alone and is no failure; the only failure is
// that of the layout.
//
// `varianceLimit` is the deviation to expect of a bare line, 0 when unknown. A usable set updates it.
PalStatus irBaselineCompute(const FlexParamRecord& record, const SensorRegisters& registers, uint32_t bitDepth,
                            ScsDataBlock& lines, uint32_t& varianceLimit, ScsDataBlock& derived);

}  // namespace ksr
