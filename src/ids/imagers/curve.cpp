/*
 * Mends curves of per-row values and cuts them into segments of steady motion. findSegments walks
 * from newer to older rows, looks for a seed with enough agreeing rows behind it, grows a segment
 * from there in both directions and trims ends that wander. Segments are kept from overlapping by
 * passing on the first row that is still free. A Curve is a view, so bridging, ramps and the
 * median write straight into the points it was built on.
 */
#include "ids/imagers/curve.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <optional>

namespace ksr {
namespace {

constexpr int kEndRows = 9;  // that decide whether a segment begins, and whether its end is sound

// The nine rows are compared with the seed, not with each other, so a slow drift does not pass.
// Unreliable rows are skipped, but the fifth with a correlation below 10 ends the attempt. Too few
// rows before the end of the curve means no segment.
bool seedsSegment(const Curve& curve, int seed, int tolerance) {
    constexpr int kNoCorrelation = 10;
    constexpr int kMostLostRows = 4;

    int agreeing = 0;
    int lost = 0;
    for (int row = seed + 1; row <= curve.lastRow() && agreeing < kEndRows; ++row) {
        if (!curve.point(row).reliable()) {
            if (curve.point(row).correlation < kNoCorrelation && ++lost > kMostLostRows) break;
        } else if (std::abs(curve[row] - curve[seed]) <= tolerance) {
            ++agreeing;
        } else {
            break;
        }
    }
    return agreeing == kEndRows;
}

// The range of the values in a growing segment.
struct Spread {
    int low;
    int high;
};

// The furthest row from `seed` towards `limit` that still belongs to its segment.
int grow(const Curve& curve, const SegmentRules& rules, int seed, int limit, Spread& spread) {
    constexpr int kMostUnreliableRows = 3;

    const int step = limit < seed ? -1 : 1;
    int unreliable = 0;
    int row = seed;
    for (; row != limit; row += step) {
        const int value = curve[row + step];
        const Spread wider{std::min(spread.low, value), std::max(spread.high, value)};
        // The spread is shared by both directions of growth, so the limit holds for the segment as
        // a whole.
        if (wider.high - wider.low > rules.widestSpread || std::abs(value - curve[row]) > rules.largestStep) break;
        // Counted over the whole way in this direction, not in succession: the fourth unreliable
        // row stops the growth.
        if (!curve.point(row + step).reliable() && ++unreliable > kMostUnreliableRows) break;
        // Only now, so that a rejected row does not use up room that the other direction may need.
        spread = wider;
    }
    return row;
}

// Whether the curve both rises and falls at that end, `inwards` being 1 or -1, and giving the end up helps.
bool endWanders(const Curve& curve, int end, int inwards, int average) {
    const int inner = end + inwards * (kEndRows - 1);
    bool rises = false;
    bool falls = false;
    for (int row = end; row != inner; row += inwards) {
        rises |= curve[row + inwards] > curve[row];
        falls |= curve[row + inwards] < curve[row];
    }
    const int offset = curve[inner] - average;
    // An end that both rises and falls is still kept if its inner row lies 1 or 2 above the
    // average, or 2 below it.
    return rises && falls && (std::abs(offset) > 2 || offset == 0 || offset == -1);
}

std::optional<CurveSegment> segmentAround(const Curve& curve, const SegmentRules& rules, int seed, int firstFreeRow) {
    constexpr int kAlwaysTooShort = 20;
    constexpr int kExcellentCorrelation = 101;

    Spread spread{curve[seed], curve[seed]};
    int first = grow(curve, rules, seed, firstFreeRow, spread);
    int last = grow(curve, rules, seed, curve.lastRow(), spread);
    const int length = last - first + 1;
    const bool excellent = curve.correlations().mean(first, last) >= kExcellentCorrelation;
    // The length must exceed the minimum: with 30, a segment of 30 rows is dropped and one of 31
    // kept. Excellent correlation lets 21 rows pass.
    if (length <= (excellent ? kAlwaysTooShort : rules.minimumLength)) return std::nullopt;

    // Taken before the ends are trimmed, so it includes rows given up below, whereas the end
    // values are read afterwards.
    const int average = curve.mean(first, last);
    if (endWanders(curve, first, 1, average)) first += kEndRows;
    if (endWanders(curve, last, -1, average)) last -= rules.lastEndRetreat;
    return CurveSegment{first, last, curve[first], curve[last], average};
}

}  // namespace

int Curve::roundedQuotient(int dividend, int divisor) {
    if (divisor <= 0) return 0;
    // Halves go away from zero: 7 / 2 gives 4 and -7 / 2 gives -4.
    return (dividend + (dividend < 0 ? -divisor : divisor) / 2) / divisor;
}

int Curve::mean(int first, int last) const {
    int sum = 0;
    for (int row = first; row <= last; ++row) sum += (*this)[row];
    return roundedQuotient(sum, last - first + 1);
}

void Curve::bridge(bool (*doubtful)(const CurvePoint&), int fallback) const {
    for (int first = 0; first <= lastRow(); ++first) {
        int end = first;
        while (end <= lastRow() && doubtful(point(end))) ++end;
        if (end == first) continue;

        const int from = first > 0 ? (*this)[first - 1] : fallback;
        const int to = end <= lastRow() ? (*this)[end] : fallback;
        // The ramp is anchored on the neighbours, which may be row -1 or the row after the last.
        // The filter keeps those from being written. Between 10 at row 2 and 18 at row 6, rows 3
        // to 5 become 12, 14 and 16.
        ramp(first - 1, from, end, to, [&](int row, int) { return row >= first && row < end; });
        first = end;
    }
}

void Curve::medianOfFive() const {
    std::array<int, 5> recent{};
    for (int row = 0; row <= lastRow(); ++row) {
        // Holds the values as they were read, since the rows behind are already overwritten by
        // their medians. The first two and last two rows keep their values.
        recent[static_cast<size_t>(row % 5)] = (*this)[row];
        if (row < 4) continue;
        std::array sorted = recent;
        std::ranges::sort(sorted);
        (*this)[row - 2] = sorted[2];
    }
}

std::vector<CurveSegment> findSegments(const Curve& curve, const SegmentRules& rules) {
    constexpr size_t kMostSegments = 32;
    // Newer rows can still join a segment, by growth from a later seed.
    constexpr int kFirstSeed = 12;

    std::vector<CurveSegment> segments;
    for (int seed = kFirstSeed; seed <= curve.lastRow() && segments.size() < kMostSegments; ++seed) {
        if (!seedsSegment(curve, seed, rules.seedTolerance)) continue;
        const int firstFreeRow = segments.empty() ? 0 : segments.back().last + 1;
        if (const auto segment = segmentAround(curve, rules, seed, firstFreeRow)) {
            segments.push_back(*segment);
            // With the loop's own increment the next seed is at least three rows past the segment.
            // Rows given up at its end are free for the next one to grow into.
            seed = std::max(seed, segment->last + 2);
        }
    }
    return segments;
}

bool isExcursion(std::span<const CurveSegment> segments, size_t index, int value, int running, int tolerance) {
    constexpr int kTrustedLength = 50;
    constexpr int kLargestStepOnwards = 4;

    const CurveSegment& segment = segments[index];
    // The oldest segment has no successor and so does not count as an excursion. With a tolerance
    // of 5, a short segment at 16 does if the curve was at 8 and goes on at 9.
    return segment.length() < kTrustedLength && std::abs(value - running) > tolerance && index + 1 < segments.size() &&
           std::abs(segment.lastValue - segments[index + 1].firstValue) > kLargestStepOnwards;
}

}  // namespace ksr
