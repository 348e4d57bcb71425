#include "ids/imagers/post_process.h"

#include "ids/imagers/analog.h"
#include "ids/imagers/contrast.h"
#include "ids/imagers/margins.h"
#include "ids/imagers/straighten.h"

namespace ksr {
namespace {

void removeBaseline(const IrSetup& setup, const SwipeImage& image) {
    IrBaseline baseline = setup.baseline;
    if (baseline.offsets.empty()) return;
    if (setup.has(IrOption::kImageAnalog)) baseline.offsets = restoredBaseline(setup);
    for (int y = 0; y < image.rows(); ++y) baseline.subtractFrom(image.row(y), 0, image.row(y).size());
}

// Makes ridges dark, and left left: a swipe in the other direction has the sensor turned half round.
void orient(const IrSetup& setup, const SwipeImage& image, IrDirection direction) {
    if ((direction == IrDirection::kAuxiliaryRowFirst) != setup.geometry.mirrored) {
        for (int y = 0; y < image.rows(); ++y) std::ranges::reverse(image.row(y));
    }
    if (setup.flex().main.orientation == 1) {
        for (uint8_t& pixel : image.pixels()) pixel = kWhite - pixel;
    }
}

void interpolateColumns(const SwipeImage& image, int first, int last) {
    const int left = first > 0 ? first - 1 : last + 1;
    const int right = last + 1 < image.columns ? last + 1 : left;
    if (left == image.columns) return;  // no column is any better
    for (int y = 0; y < image.rows(); ++y) {
        for (int x = first; x <= last; ++x) {
            const int blend = image.at(left, y) * (last + 1 - x) + image.at(right, y) * (x - first + 1);
            image.at(x, y) = static_cast<uint8_t>(blend / (last - first + 2));
        }
    }
}

void fixColumns(const ColumnFixList& fixes, const SwipeImage& image, IrDirection direction) {
    const bool turned = direction == IrDirection::kAuxiliaryRowFirst;
    for (const ColumnRange range : fixes.ranges) {
        const int first = turned ? image.columns - 1 - range.last : range.first;
        const int last = turned ? image.columns - 1 - range.first : range.last;
        if (!fixes.paintWhite) {
            interpolateColumns(image, first, last);
            continue;
        }
        for (int y = 0; y < image.rows(); ++y) std::fill(&image.at(first, y), &image.at(last, y) + 1, kWhite);
    }
}

void repairDarkColumns(const SwipeImage& image) {
    constexpr int kDarkestSoundMean = 80;
    constexpr int kRightEdge = 30;

    const auto dark = [&](int x) {
        int sum = 0;
        for (int y = 0; y < image.rows(); ++y) sum += image.at(x, y);
        return sum / image.rows() < kDarkestSoundMean;
    };
    for (int first = 0, end = 0; first < image.columns - kRightEdge; first = ++end) {
        while (end < image.columns && dark(end)) ++end;
        if (end > first) interpolateColumns(image, first, end - 1);
    }
}

void removeEveryThirdRow(SwipeImage& image) {
    int kept = 0;
    for (int y = 0; y < image.rows(); ++y) {
        if (y % 3 == 2) continue;
        if (kept != y) storeBytes(image.row(kept), 0, image.row(y));
        ++kept;
    }
    std::ranges::fill(image.pixels().subspan(static_cast<size_t>(kept * image.columns)), 0);
    image.origins.resize(static_cast<size_t>(kept));
}

}  // namespace

void irPostProcess(const IrSetup& setup, SwipeImage& image, SwipeMeasures& measures) {
    constexpr int kFewestProcessedRows = 75;

    if (image.rows() < kFewestProcessedRows) return;
    const bool coarse = setup.has(IrOption::kPackedRows);
    const bool packed = setup.has(IrOption::kPackedImage);

    if (setup.has(IrOption::kImageAnalog)) {
        for (int y = 0; y < image.rows(); ++y) restoreRow(setup, image.row(y));
    }
    if (setup.has(IrOption::kImageBaseline)) removeBaseline(setup, image);
    orient(setup, image, measures.direction);
    if (!setup.has(IrOption::kEarlyInterpolation)) image.interpolateRows();
    if (setup.has(IrOption::kRowContrast)) normaliseRows(image, coarse);
    if (setup.has(IrOption::kColumnContrast)) normaliseColumns(image, coarse);
    fixColumns(setup.flex().columnFixes, image, measures.direction);
    if (setup.has(IrOption::kRepairDarkColumns)) repairDarkColumns(image);
    if (packed) keepUpperFourBits(image.pixels());
    measureCoverage(image, packed, measures);
    straighten(setup, image, measures.shifts);
    if (setup.config.fourBitsThroughout()) keepUpperFourBits(image.pixels());
    if (setup.flex().rowPitch == kCoarseRowPitch) removeEveryThirdRow(image);
}

}  // namespace ksr
