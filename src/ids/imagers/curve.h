// The delays and shifts of a swipe, read along its stored rows, and the tools that both of their repairs use.
//
// Row 0 is the newest, the end of the swipe. Ranges of rows include both ends.
#pragma once

#include <span>
#include <vector>

namespace ksr {

struct CurvePoint {
    int delay;
    int shift;
    int correlation;  // 0 to 128

    bool reliable() const { return correlation >= 40; }
};

// One of the three numbers of every row, as a view.
class Curve {
public:
    Curve(std::span<CurvePoint> points, int CurvePoint::* value) : points_(points), value_(value) {}

    int lastRow() const { return static_cast<int>(points_.size()) - 1; }
    const CurvePoint& point(int row) const { return points_[static_cast<size_t>(row)]; }
    int& operator[](int row) const { return points_[static_cast<size_t>(row)].*value_; }
    Curve correlations() const { return {points_, &CurvePoint::correlation}; }

    // Rounded; 0 for no rows.
    int mean(int first, int last) const;

    // Draws a straight line from `from` at row `first` to `to` at row `last`, where `replace(row, value)` allows.
    template <class Filter>
    void ramp(int first, int from, int last, int to, const Filter& replace) const {
        for (int row = first; row <= last; ++row) {
            const int value = from + roundedQuotient((to - from) * (row - first), last - first);
            if (replace(row, value)) (*this)[row] = value;
        }
    }
    void ramp(int first, int from, int last, int to) const {
        ramp(first, from, last, to, [](int, int) { return true; });
    }

    // Replaces each run of doubtful rows by a ramp between its neighbours; `fallback` stands in for a missing one.
    void bridge(bool (*doubtful)(const CurvePoint&), int fallback) const;
    void medianOfFive() const;

private:
    static int roundedQuotient(int dividend, int divisor);

    std::span<CurvePoint> points_;
    int CurvePoint::* value_;
};

// A stretch of steady motion.
struct CurveSegment {
    int first;
    int last;
    int firstValue;
    int lastValue;
    int average;

    int length() const { return last - first + 1; }
};

struct SegmentRules {
    int minimumLength;   // unless the correlation is excellent
    int seedTolerance;   // of the rows that follow the one at which a segment is detected
    int widestSpread;    // within a segment
    int largestStep;     // between neighbours
    int lastEndRetreat;  // rows given up at a wandering last end
};

// At most 32, newest first.
std::vector<CurveSegment> findSegments(const Curve& curve, const SegmentRules& rules);

// Whether that segment is a short excursion: it begins more than `tolerance` from `running`, where the curve was, and
// does not lead on to the next segment either.
bool isExcursion(std::span<const CurveSegment> segments, size_t index, int value, int running, int tolerance);

}  // namespace ksr
