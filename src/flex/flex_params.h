// What the library knows of each sensor model, found by the flex id that the sensor reports.
//
// The records are constant data: any thread may read them, and pointers to them never go stale.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "pal/bytes.h"

namespace ksr {

// The imager type of the reconstructing imager, the only one there is.
inline constexpr uint32_t kReconstructingImager = 4;

// Where a sensor says in which order it reads its columns out.
enum class DecodingSelector : int32_t {
    kRegisterBlock = 1,
    kSequenceProgram = 2,
};

// One row of sensing elements.
struct SensorArray {
    uint8_t id;                        // its number in the register block or sequence program
    uint8_t orientation;               // 1: its signal rises where the picture gets darker
    std::span<const int16_t> columns;  // the sensor column of each pixel

    std::optional<size_t> pixelOf(int column) const;
};

struct ColumnRange {
    uint8_t first;
    uint8_t last;  // inclusive
};

// Pixel columns that carry no signal.
struct ColumnFixList {
    std::span<const ColumnRange> ranges;
    bool paintWhite = false;  // otherwise they are interpolated
};

struct FlexParamRecord {
    uint16_t flexId;
    uint16_t referenceOffset;  // the first main pixel that lies in line with the auxiliary row
    uint16_t lineSize;         // bytes of a decoded line, with its header and trailer
    uint16_t rowPitch;         // um
    uint16_t resolution;       // dots per inch
    uint16_t woeType;          // the default of the "woeType" setting
    DecodingSelector selector;
    SensorArray main;
    SensorArray auxiliary;
    ByteView segments = {};  // columns at which the analog chain starts afresh
    ColumnFixList columnFixes = {};

    uint16_t speedNumerator = 400;  // um between the main and the auxiliary row
    uint16_t sensorPitch = 50;      // um
    uint16_t elementSize = 1;       // bytes of one baseline element
    uint16_t imagerType = kReconstructingImager;

    size_t pixelCount() const { return main.columns.size(); }
    size_t extraCount() const { return auxiliary.columns.size(); }
    size_t sampleCount() const { return pixelCount() + extraCount(); }
};

// Null for an unknown flex id.
const FlexParamRecord* irFlexParamsFind(uint32_t flexId);

std::span<const FlexParamRecord> irFlexParamsAll();

}  // namespace ksr
