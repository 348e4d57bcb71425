/*
 * Evens out an image in place, by stretching each row or column between two percentiles of its own
 * greys. Rows are first measured for the part worth sampling; smoothing compares each of those
 * extents with the one before, so they are collected before the first row is stretched. Columns
 * use a fixed margin instead. In both cases the sample only sets the scale, which is then applied
 * to the full row or column.
 */
#include "ids/imagers/contrast.h"

#include <numeric>

namespace ksr {
namespace {

// The histogram counts in bytes, so 255 samples of one grey still fit in a single bin.
constexpr int kMostSampled = 255;

// Maps the greys between two percentiles of a sample to 0 to 255.
class Stretch {
public:
    // Samples `greyAt(first)` to `greyAt(last)`.
    template <class GreyAt>
    Stretch(int first, int last, int lowPercentile, int highPercentile, const GreyAt& greyAt) {
        constexpr int kLeastRange = 10;

        const int length = last - first + 1;
        const int count = std::min(length, kMostSampled);
        std::array<uint8_t, 256> histogram{};
        // Spreads the samples evenly: of 510 greys every second one is taken. The index stays at
        // or below `last`, since i is less than count.
        for (int i = 0; i < count; ++i) ++histogram[greyAt(first + i * length / count)];

        // Stops at the first grey where the running count exceeds the share to be cut off. With
        // 200 samples and 5 percent, low_ is the grey of the eleventh darkest. At least one sample
        // is needed, as only a filled bin ends the search.
        for (int darker = count * lowPercentile / 100; (darker -= histogram[low_]) >= 0;) ++low_;
        for (int lighter = count * (100 - highPercentile) / 100; (lighter -= histogram[high_]) >= 0;) --high_;
        if (high_ - low_ >= kLeastRange) {
            // In 256ths, rounded down, so that high_ itself cannot exceed 255: for 50 to 149 the
            // scale is 655, and 149 becomes 99 * 655 / 256 = 253.
            scale_ = 65536 / (high_ - low_ + 1);
        } else {  // only noise to stretch: make it black or white
            // With the bounds crossed, greys from 128 up become white and the others 0, and scale_
            // is not used.
            low_ = 128;
            high_ = 127;
        }
    }

    uint8_t operator()(int grey) const {
        if (grey > high_) return kWhite;
        return grey < low_ ? 0 : static_cast<uint8_t>((grey - low_) * scale_ / 256);
    }

private:
    uint8_t low_ = 0;
    uint8_t high_ = kWhite;
    int scale_ = 0;
};

// The columns of a row that the finger covers.
struct Extent {
    int left = 0;
    int right = 0;
};

int sumOf(ByteView pixels) { return std::accumulate(pixels.begin(), pixels.end(), 0); }

Extent extentOf(ByteView row) {
    constexpr int kBrightestMean = 225;
    constexpr int kBlankSum = 440;
    constexpr int kRun = 5;

    const size_t half = row.size() / 2;
    // The cap keeps one very bright half from deciding alone: a row counts as blank only if both
    // halves have a mean of at least 215.
    const int leftMean = std::min(sumOf(row.first(half)) / static_cast<int>(half), kBrightestMean);
    const int rightMean = std::min(sumOf(row.last(half)) / static_cast<int>(half), kBrightestMean);
    if (leftMean + rightMean >= kBlankSum) return {};

    // For the sum of a run of five: 8 per pixel above the half's mean, or 24 below it where the
    // other half is brighter by more than 48.
    const auto thresholdOf = [](int mean, int otherMean) { return kRun * mean + (otherMean - mean > 48 ? -120 : 40); };
    const auto runAt = [&](int x) { return sumOf(row.subspan(static_cast<size_t>(x), kRun)); };
    Extent extent{0, static_cast<int>(row.size()) - kRun};
    while (extent.left < extent.right && runAt(extent.left) <= thresholdOf(leftMean, rightMean)) ++extent.left;
    while (extent.right > extent.left && runAt(extent.right) <= thresholdOf(rightMean, leftMean)) --extent.right;
    return extent;
}

// Away from its ends, a finger does not narrow abruptly.
void smooth(std::span<Extent> extents) {
    constexpr int kFastestNarrowing = 10;

    const size_t rows = extents.size();
    const size_t end = rows < 360 ? rows - 20 : rows * 7 / 8;
    // Each row is held against the one already limited before it, so a left edge that jumps from
    // 30 to 80 moves on as 40, 50, 60. Widening is not limited.
    for (size_t y = std::min<size_t>(rows / 4, 40); y < end; ++y) {
        extents[y].left = std::min(extents[y].left, extents[y - 1].left + kFastestNarrowing);
        extents[y].right = std::max(extents[y].right, extents[y - 1].right - kFastestNarrowing);
    }
}

Extent sampledPartOf(Extent extent, int columns) {
    constexpr int kNarrowest = 20;
    constexpr int kBlindMargin = 50;

    const int width = extent.right - extent.left;
    if (width <= kNarrowest) return {kBlindMargin, columns - kBlindMargin};
    // Leaves out an eighth at either side: 20 to 180 is sampled from 40 to 160.
    return {extent.left + width / 8, extent.right - width / 8};
}

}  // namespace

void normaliseRows(const SwipeImage& image, bool coarse) {
    std::vector<Extent> extents;
    for (int y = 0; y < image.rows(); ++y) extents.push_back(extentOf(image.row(y)));
    smooth(extents);

    for (int y = 0; y < image.rows(); ++y) {
        const auto [left, right] = sampledPartOf(extents[static_cast<size_t>(y)], image.columns);
        const Stretch stretch(left, right, coarse ? 3 : 5, 99, [&](int x) { return image.at(x, y); });
        for (uint8_t& pixel : image.row(y)) pixel = stretch(pixel);
    }
}

void normaliseColumns(const SwipeImage& image, bool coarse) {
    const int margin = image.rows() / 8;
    for (int x = 0; x < image.columns; ++x) {
        // The outer eighths of the rows do not influence the scale, but they are stretched with it
        // below.
        const Stretch stretch(margin, image.rows() - 1 - margin, coarse ? 3 : 1, coarse ? 96 : 94,
                              [&](int y) { return image.at(x, y); });
        for (int y = 0; y < image.rows(); ++y) image.at(x, y) = stretch(image.at(x, y));
    }
}

}  // namespace ksr
