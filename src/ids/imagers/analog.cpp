#include "ids/imagers/analog.h"

namespace ksr {
namespace {

constexpr int kLeastContrast = 50;

// The integral over the samples [first, end) of a row.
class Integral {
public:
    Integral(const IrSetup& setup, ByteSpan samples, size_t first, size_t end, bool withRamp)
        : geometry_(setup.geometry), samples_(samples), first_(first), end_(end) {
        constexpr int64_t kOne = 1 << 20;
        constexpr int64_t kHighPass = 980'992;  // what is left of a sample one pixel later: 0.9355

        int64_t sum = kOne / 2;
        int previous = 0;
        for (size_t turn = first; turn < end; ++turn) {
            const size_t position = positionAt(turn);
            const int signal = samples[position] - setup.baseline.level;
            sum += signal * kOne - previous * kHighPass;
            previous = signal;
            // Cutting samples to four bits takes 8 off each on average, which integrates to half a grey a pixel.
            const size_t ramp = !withRamp ? 0 : (backwards() ? end - position : turn) / 2;
            values_[position] = static_cast<int>(sum / kOne) + static_cast<int>(ramp);

            if (turn == first || values_[position] < values_[darkest_]) darkest_ = position;
            if (turn == first || values_[position] > highest_) highest_ = values_[position];
            if (turn - first < kCountedPixels && values_[position] < 0) ++negatives_;
        }
    }

    void writeUnscaled() const {
        write([](int value, int) { return value; });
    }

    // For a piece too short to have a contrast of its own.
    void writeBlended() const {
        write([black = blackLevel()](int value, int old) { return (old + 3 * clampToGrey(value - black + 128)) / 4; });
    }

    void writeStretched() const {
        const int black = blackLevel();
        const int range = highest_ - black + 1;
        if (range < kLeastContrast) return;
        write([black, scale = 65536 / range](int value, int) { return (value - black) * scale / 256; });
    }

private:
    static constexpr size_t kCountedPixels = 200;

    bool backwards() const { return geometry_.readsBackwards && geometry_.readOrder.empty(); }

    size_t positionAt(size_t turn) const {
        if (!geometry_.readOrder.empty()) return geometry_.readOrder[turn];
        return backwards() ? end_ - 1 - (turn - first_) : turn;
    }

    // The lowest value, unless it is a narrow dip in a faint row and would use up the range.
    int blackLevel() const {
        constexpr size_t kRightEdge = 190;
        struct Dip {
            int from, to, mostNegatives, rise;
        };
        constexpr Dip kDips[] = {
            {-109, -71, 119, 25}, {-149, -111, 119, 30}, {-199, -151, 119, 50}, {-289, -201, 129, 100}};

        const int lowest = values_[darkest_];
        if (highest_ >= kLeastContrast) return lowest;
        for (const Dip& dip : kDips) {
            if (lowest < dip.from || lowest > dip.to || negatives_ > dip.mostNegatives) continue;
            return darkest_ > kRightEdge ? values_[darkest_ - 2] : lowest + dip.rise;
        }
        return lowest;
    }

    template <class Grey>
    void write(const Grey& greyOf) const {
        for (size_t turn = first_; turn < end_; ++turn) {
            const size_t position = positionAt(turn);
            samples_[position] = clampToGrey(greyOf(values_[position], samples_[position]));
        }
    }

    const IrGeometry& geometry_;
    ByteSpan samples_;
    size_t first_;
    size_t end_;
    std::array<int, kMostSamples> values_{};
    size_t darkest_ = 0;
    int highest_ = 0;
    int negatives_ = 0;
};

template <class Visit>
void forEachSegment(const FlexParamRecord& flex, const Visit& visit) {
    size_t first = 0;
    for (const size_t end : flex.segments) {
        visit(first, end);
        first = end;
    }
    visit(first, flex.pixelCount());
}

}  // namespace

void restoreLine(const IrSetup& setup, ByteSpan samples) {
    Integral(setup, samples, 0, samples.size(), setup.config.fourBitsThroughout()).writeStretched();
}

void restoreRow(const IrSetup& setup, ByteSpan pixels) {
    constexpr size_t kShortestStretched = 6;

    forEachSegment(setup.flex(), [&](size_t first, size_t end) {
        const Integral integral(setup, pixels, first, end, setup.config.fourBitsThroughout());
        if (end - first >= kShortestStretched) {
            integral.writeStretched();
        } else if (end != pixels.size()) {
            integral.writeBlended();
        }
    });
}

std::vector<int8_t> restoredBaseline(const IrSetup& setup) {
    Bytes pixels(setup.flex().pixelCount());
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = clampToGrey(setup.baseline.level + setup.baseline.offsets[i]);
    forEachSegment(setup.flex(),
                   [&](size_t first, size_t end) { Integral(setup, pixels, first, end, false).writeUnscaled(); });

    std::vector<int8_t> offsets;
    for (const uint8_t pixel : pixels) offsets.push_back(static_cast<int8_t>(std::min<int>(pixel, INT8_MAX)));
    return offsets;
}

}  // namespace ksr
