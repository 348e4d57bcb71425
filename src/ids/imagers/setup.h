// What stays the same throughout one swipe's reconstruction: the options, the sensor's geometry and its baseline.
#pragma once

#include <vector>

#include "flex/line_layout.h"

namespace ksr {

// The bits of the "CfgInfo" setting. The others have no effect.
enum class IrOption : uint32_t {
    kLineBaseline = 0x8,  // take the baseline off each line before its delay is sought
    kImageBaseline = 0x10,
    kLineAnalog = 0x20,  // undo the sensor's high-pass in each line before its delay is sought
    kImageAnalog = 0x40,
    kStoreEveryLine = 0x100,
    kEarlyInterpolation = 0x200,  // fill repeated rows while assembling
    kFourBitLines = 0x400,
    kPackedRows = 0x800,  // stored rows take four bits a sample
    kAverageStillLines = 0x1000,
    kDeferredSearch = 0x2000,  // only store lines during the swipe, and seek their delays at its end
    kReadyImage = 0x4000,      // the image exists already and is only post-processed
    kKeepStillLines = 0x8000,
    kRowContrast = 0x20000,
    kPackedImage = 0x40000,  // two pixels a byte, the left one in the high half
    kColumnContrast = 0x80000,
    kTrimStart = 0x100000,
    kNominalDelays = 0x400000,
    kRepairDarkColumns = 0x800000,
    kRotate = 0x1000000,        // turn a clearly skewed image instead of moving its rows
    kReverseOrder = 0x2000000,  // each line is older than all before it
    kNoRowMoves = 0x8000000,
    kSmoothLines = 0x10000000,
    kNoStartSearch = 0x20000000,
};

class IrConfig {
public:
    static constexpr uint32_t kDefaultWord = 0x10B3D5B;

    explicit IrConfig(uint32_t word = kDefaultWord) : word_(word) {}

    bool has(IrOption option) const { return word_ & static_cast<uint32_t>(option); }
    void set(IrOption option) { word_ |= static_cast<uint32_t>(option); }
    void clear(IrOption option) { word_ &= ~static_cast<uint32_t>(option); }

    bool fourBitsThroughout() const { return has(IrOption::kFourBitLines) && has(IrOption::kPackedRows); }

private:
    uint32_t word_;
};

// Which of the sensor's two rows the skin meets first.
enum class IrDirection : uint8_t { kMainRowFirst = 0, kAuxiliaryRowFirst = 1, kEither = 2 };

// The rows of the image between the sensor's two rows, and so the delay at which one line makes one row.
inline constexpr int kNominalDelay = 8;
// The auxiliary row is sought up to this many pixels to either side of its place.
inline constexpr int kLargestShift = 9;
// The image of a sensor with this row pitch, in um, is shortened by a third.
inline constexpr int kCoarseRowPitch = 70;
// No line has more samples.
inline constexpr size_t kMostSamples = 312;

inline constexpr uint8_t kWhite = 255;
inline constexpr uint8_t kUpperFourBits = 0xF0;

inline uint8_t clampToGrey(int value) { return static_cast<uint8_t>(std::clamp(value, 0, int{kWhite})); }

inline void keepUpperFourBits(ByteSpan samples) {
    for (uint8_t& sample : samples) sample &= kUpperFourBits;
}

struct IrGeometry {
    const FlexParamRecord* flex;
    uint32_t lineTime = 0;  // us
    bool readsBackwards = false;
    bool mirrored = false;                 // pixel 0 is on the right
    std::vector<uint16_t> readOrder = {};  // main pixels, then auxiliary ones; empty when they are read in a row

    bool auxiliaryInverted() const { return flex->main.orientation != flex->auxiliary.orientation; }
};

// The bare sensor's signal as a level and each sample's offset from it, in the polarity of the main row.
struct IrBaseline {
    int level = 128;
    std::vector<int8_t> offsets;  // empty when there is no baseline
    bool plausible = false;

    // `samples` is a whole line without its header, or empty.
    static IrBaseline from(ByteView samples, const IrGeometry& geometry);

    void subtractFrom(ByteSpan samples, size_t first, size_t count) const;
};

struct IrSetup {
    IrConfig config;
    IrGeometry geometry;
    IrBaseline baseline = {};
    IrDirection direction = IrDirection::kEither;

    bool has(IrOption option) const { return config.has(option); }
    const FlexParamRecord& flex() const { return *geometry.flex; }
};

}  // namespace ksr
