#include "ids/imagers/margins.h"

#include <cstdlib>
#include <numeric>

#include "ids/imagers/correlation.h"

namespace ksr {
namespace {

constexpr int kEdgeColumns = 15;  // too unsteady to judge

// Skin gives the greys between ridge and valley; bare sensor is stretched to black or white.
bool showsSkin(const SwipeImage& image, int x, int y, bool packed) {
    const int grey = image.at(x, y);
    if (!packed) return grey > 100 && grey <= 180;
    const int partner = image.at(std::min(x ^ 1, image.columns - 1), y);
    return std::max(grey, partner) <= 80 || std::min(grey, partner) >= 160;
}

// For each column, the share of its rows that show skin, in 128ths.
std::vector<int> skinByColumn(const SwipeImage& image, bool packed) {
    std::vector<int> skin(static_cast<size_t>(image.columns));
    int sensedRows = 0;
    for (int y = 0; y < image.rows(); ++y) {
        if (!image.origin(y).sensed) continue;
        ++sensedRows;
        for (int x = 0; x < image.columns; ++x) skin[static_cast<size_t>(x)] += showsSkin(image, x, y, packed);
    }
    for (int& share : skin) share = share * 128 / sensedRows;
    return skin;
}

// A stripe of noise near the edge can end the margin early. This finds where a long blank run behind it ends, or 0.
int endOfBlankRun(std::span<const int> skin) {
    constexpr size_t kLongRun = 10;
    constexpr size_t kFurthestStart = 60;

    size_t furthest = 0;
    for (size_t first = 1; first < kFurthestStart; ++first) {
        if (skin[first - 1] >= 5) continue;
        size_t end = first;
        while (end < skin.size() / 2 && skin[end] <= 2) ++end;
        if (end - first >= kLongRun) furthest = end;
    }
    return static_cast<int>(furthest);
}

// The columns without finger at the start of `skin`.
int marginOf(std::span<const int> skin) {
    const int leastSkin = std::accumulate(skin.begin(), skin.end(), 0) / static_cast<int>(skin.size()) / 2;
    int threshold = leastSkin;
    int margin = 0;
    for (size_t x = 0; x < skin.size() / 2; ++x) {
        if (std::max(skin[x], skin[x + 1]) <= threshold) {
            if (++margin >= 20) threshold = std::max(std::min(margin / 3, 15), leastSkin);
        } else if (x >= kEdgeColumns) {
            margin += margin / 3;
            break;
        }
    }
    return std::max(margin, endOfBlankRun(skin));
}

int centreDeviation(const SwipeImage& image, int middle) {
    constexpr int kWidth = 64;
    constexpr int kRowsLeftOutFirst = 40;
    constexpr int kRowsLeftOutLast = 20;

    const auto left = static_cast<size_t>(std::clamp(middle - kWidth / 2, 0, image.columns - kWidth));
    int64_t count = 0;
    int64_t sum = 0;
    int64_t sumOfSquares = 0;
    for (int y = kRowsLeftOutFirst; y < image.rows() - kRowsLeftOutLast; ++y) {
        if (!image.origin(y).sensed) continue;
        const WindowStatistics row = WindowStatistics::of(windowAt(image.row(y), left));
        count += row.count;
        sum += row.sum;
        sumOfSquares += row.sumOfSquares;
    }
    if (count == 0) return 0;
    return static_cast<int>(dliIntSqrt(static_cast<uint32_t>((count * sumOfSquares - sum * sum) / (count * count))));
}

}  // namespace

void measureCoverage(const SwipeImage& image, bool packed, SwipeMeasures& measures) {
    constexpr int kLeastSkinAnywhere = 19;

    std::vector<int> skin = skinByColumn(image, packed);
    const bool blank = std::ranges::max(skin) < kLeastSkinAnywhere;
    for (int* margin : {&measures.leftMargin, &measures.rightMargin}) {
        *margin = blank ? image.columns / 2 : marginOf(skin);
        if (*margin > kEdgeColumns) *margin -= kEdgeColumns;
        std::ranges::reverse(skin);
    }
    measures.centreDeviation = centreDeviation(image, (image.columns + measures.leftMargin - measures.rightMargin) / 2);
}

}  // namespace ksr
