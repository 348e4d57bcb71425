/*
 * Lays an image over its source picture in many trial placements and reports the best normalised
 * cross-correlation, with anything below zero counted as zero. A strip of the image is searched
 * coarsely and then finely, and each trial replaces the best so far only if it scores higher. The
 * whole-image measure treats the image as one strip. The measure by bands fits the whole image
 * first, then uses that result to predict where each strip lies, so that its search can be short.
 */
#include "sim/swipe/fidelity.h"

#include <cmath>
#include <utility>

namespace ksr::sim {
namespace {

// Where a band of the image lies in the source.
struct Fit {
    int sideways = 0;   // from centre on centre
    int middleRow = 0;  // of the source, under the band's middle row
    int percent = 100;  // source rows for a hundred of the image
    // Stays at -1 when no trial could be scored; the callers turn that into 0.
    double correlation = -1;
};

// Holds references only, so both pictures must outlive it. `height` must be above zero, because
// the search divides by it.
class Band {
public:
    Band(const Picture& source, const Picture& image, int top, int height)
        : source_(source), image_(image), top_(top), height_(height) {}

    // Tries every second place coarsely, then all around the best one.
    Fit bestFit(int firstRow, int lastRow) const {
        constexpr int kReach = 12;          // columns
        constexpr int kFewestPercent = 90;  // the vertical scales that are tried
        constexpr int kMostPercent = 110;
        constexpr int kCoarseRows = 24;  // about as many rows of the band are compared in the coarse search

        Fit best;
        // A band of 200 rows gets steps of 2 percent; one of 32 rows gets the upper limit of 10,
        // so 90, 100 and 110 are tried.
        const int percentStep = std::clamp(400 / height_, 1, 10);  // moves the ends of the band by two rows
        const int stride = std::max(1, height_ / kCoarseRows);
        for (int percent = kFewestPercent; percent <= kMostPercent; percent += percentStep) {
            for (int row = firstRow; row <= lastRow; row += 2) {
                for (int x = -kReach; x <= kReach; x += 2) keepBetter(best, {x, row, percent}, stride, kCoarseWidth);
            }
        }

        // Starts the best afresh: a coarse score comes from fewer pixels and must not compete with
        // the full ones.
        const Fit coarse = std::exchange(best, {});
        for (int percent = std::max(coarse.percent - 1, kFewestPercent);
             percent <= std::min(coarse.percent + 1, kMostPercent); ++percent) {
            for (int row = coarse.middleRow - 2; row <= coarse.middleRow + 2; ++row) {
                for (int x = coarse.sideways - 1; x <= coarse.sideways + 1; ++x) {
                    keepBetter(best, {x, row, percent}, 1, image_.width);
                }
            }
        }
        return best;
    }

private:
    static constexpr int kCoarseWidth = 128;

    // Compares the middle `width` columns of every `stride`th row, where both pictures have them.
    void keepBetter(Fit& best, Fit fit, int stride, int width) const {
        constexpr int kBlock = 16;  // columns summed at once

        // Source column for image column 0. With widths 256 and 200 and a shift of 3 it is 28 + 3
        // = 31, and a coarse trial then compares image columns 36 to 163.
        const int offset = (source_.width - image_.width) / 2 + fit.sideways;
        const int left = std::max({(image_.width - width) / 2, -offset, 0});
        const int right = std::min({(image_.width + width) / 2, source_.width - offset, image_.width});
        int64_t count = 0, sumA = 0, sumB = 0, sumAA = 0, sumBB = 0, sumAB = 0;
        int rowsOutside = 0;
        for (int y = 0; y < height_; y += stride) {
            // Scales about the middle row; the 50 rounds. For middle row 100, 110 percent and 32
            // rows, y = 0 gives (10000 - 1760 + 50) / 100 = 82.
            const int sourceRow = (fit.middleRow * 100 + (y - height_ / 2) * fit.percent + 50) / 100;
            if (sourceRow < 0 || sourceRow >= source_.height) {
                rowsOutside += stride;
                continue;
            }
            const uint8_t* a = image_.pixels.data() + (top_ + y) * image_.width;
            const uint8_t* b = source_.pixels.data() + sourceRow * source_.width;
            // Whole blocks only: of 200 columns the last 8 are not compared.
            for (int x = left; x + kBlock <= right; x += kBlock, count += kBlock) {
                const BlockSums sums = sumsOf<kBlock>(a + x, b + (x + offset));
                sumA += sums.a;
                sumB += sums.b;
                sumAA += sums.aa;
                sumBB += sums.bb;
                sumAB += sums.ab;
            }
        }
        // Zero when either side is flat or nothing was compared, where a correlation has no
        // meaning. The factors become double first, as their product can exceed 64 bits.
        const double spreads =
            static_cast<double>(count * sumAA - sumA * sumA) * static_cast<double>(count * sumBB - sumB * sumB);
        // Without the limit on rows outside, a placement with a small overlap could win by chance.
        // A band of 32 rows may have 8 outside.
        if (spreads <= 0 || rowsOutside > height_ / 4) return;
        fit.correlation = static_cast<double>(count * sumAB - sumA * sumB) / std::sqrt(spreads);
        if (fit.correlation > best.correlation) best = fit;
    }

    struct BlockSums {
        int a = 0, b = 0, aa = 0, bb = 0, ab = 0;
    };

    template <int N>
    static BlockSums sumsOf(const uint8_t* a, const uint8_t* b) {
        BlockSums sums;
        for (int i = 0; i < N; ++i) {
            sums = {sums.a + a[i], sums.b + b[i], sums.aa + a[i] * a[i], sums.bb + b[i] * b[i], sums.ab + a[i] * b[i]};
        }
        return sums;
    }

    const Picture& source_;
    const Picture& image_;
    int top_;
    int height_;
};

Fit fitWhole(const Picture& source, const Picture& image) {
    // Heights of 300 and 400 give 120, so the image's middle is tried on source rows 120 to 280.
    const int half = std::min(image.height, source.height) * 2 / 5;
    return Band(source, image, 0, image.height).bestFit(half, source.height - half);
}

}  // namespace

double fidelity(const Picture& source, const Picture& image) {
    return image.pixels.empty() ? 0 : std::max(fitWhole(source, image).correlation, 0.0);
}

double bandFidelity(const Picture& source, const Picture& image) {
    constexpr int kHeight = 32;
    constexpr int kReach = 32;  // rows

    // Rows beyond the last full band are ignored: 100 rows make three bands.
    const int bands = image.height / kHeight;
    if (bands == 0) return 0;
    const Fit whole = fitWhole(source, image);
    double sum = 0;
    for (int top = 0; top + kHeight <= image.height; top += kHeight) {
        // With the whole image of 320 rows fitted at middle row 200 and 110 percent, the first
        // band is expected at 200 - 158 = 42.
        const int expected = whole.middleRow + (top + kHeight / 2 - image.height / 2) * whole.percent / 100;
        const Fit fit = Band(source, image, top, kHeight).bestFit(expected - kReach, expected + kReach);
        sum += std::max(fit.correlation, 0.0);
    }
    return sum / bands;
}

}  // namespace ksr::sim
