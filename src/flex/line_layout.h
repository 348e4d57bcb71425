// The order and width in which a sensor sends its samples, and the decoding of a raw line into pixel order.
//
// A decoded line is the header, the main row from left to right, the auxiliary row, and then whatever the sensor sent
// after its samples. Everything here is a plain value or a pure function.
#pragma once

#include <vector>

#include "flex/flex_params.h"
#include "flex/line.h"
#include "pal/result.h"

namespace ksr {

// What the sensor answered to GET_CONFIGURATION. A Sorvix layout needs the whole block, because the registers that
// describe its read-out table lie behind the view; a Pelmo layout needs the view, which is its sequence program.
struct SensorRegisters {
    ByteView block;
    ByteView view;
};

struct IrLineLayout {
    struct Entry {
        uint16_t position;  // among the samples of a decoded line
        uint8_t width;      // bits
    };

    uint32_t bitsPerPixel = 0;   // 0 when the widths differ
    std::vector<Entry> entries;  // in the order sent; every position occurs once

    bool readsBackwards() const { return entries.size() > 1 && entries[1].position < entries[0].position; }
};

// PAL_STATUS_INVALID_PARAMETER unless the registers account for every pixel of the record: a sensor that is set up
// otherwise than expected must give no picture rather than a scrambled one. `bitDepth` counts for programs only.
Result<IrLineLayout> irLayoutBuild(const FlexParamRecord& record, const SensorRegisters& registers, uint32_t bitDepth);

struct DecodeOptions {
    bool useLayoutDepth = false;   // whatever the line's header says
    bool compressedRange = false;  // four-bit samples span 64 to 184 instead of 0 to 240
};

// The bytes that hold every decoded line of that sensor.
size_t irDecodedLineSize(const FlexParamRecord& record);

// Samples that `raw` lacks are 0, and a trailer is cut to the room that `line` has. False, with nothing written, when
// `raw` has no header or `line` no room for the samples.
bool irDecodeLine(ByteView raw, ByteSpan line, const IrLineLayout& layout, DecodeOptions options = {});

// The length of a line whose payload is `payloadSize` bytes, as a Sorvix chip pads it.
constexpr size_t paddedLineSize(size_t payloadSize) { return (kLineHeaderSize + payloadSize + 15) / 16 * 16; }

}  // namespace ksr
