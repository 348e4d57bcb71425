/*
 * Reduces the delays between two stretches to a set of features, mostly percentages of the rows,
 * and matches them against fixed patterns. classifyGap is the entry: it leaves short gaps alone,
 * asks looksTracked first and looksLikePause second, and calls what is still slow enough a crawl.
 * featuresOf relies on that length check, which keeps the row count above zero.
 */
#include "ids/imagers/gap_verdict.h"

#include <algorithm>
#include <cstdlib>

namespace ksr {
namespace {

struct GapFeatures {
    // Percentages of the rows.
    int slow = 0;      // delay above 17
    int verySlow = 0;  // above 20
    int sure = 0;      // correlation above 70
    int sliding = 0;   // delay one below that of the row before
    int jumps = 0;     // delay more than 5 from that of the row before
    int spikes = 0;    // jumps that are undone two rows later
    // Delays.
    int highest = 0;
    int lowest = 50;
    int mean = 0;

    int spread() const { return highest - lowest; }
};

GapFeatures featuresOf(const Curve& delays, int first, int last) {
    constexpr int kJump = 5;

    // Starts two rows ahead: 10 sure rows out of 50 count as 12 and give 24 percent, and no sure
    // row at all still gives 4.
    GapFeatures gap{.sure = 2};
    for (int row = first; row <= last; ++row) {
        const int delay = delays[row];
        // The first row is compared with itself, so it is neither a jump nor a slide, and no row
        // before the gap is read.
        const int before = delays[std::max(row - 1, first)];
        const bool jump = std::abs(delay - before) > kJump;
        gap.slow += delay > 17;
        gap.verySlow += delay > 20;
        gap.sure += delays.point(row).correlation > 70;
        gap.sliding += delay == before - 1;
        gap.jumps += jump;
        // Delays of 8, 20, 21, 9 make a spike at the 20, as the 9 is back within 5 of the 8.
        gap.spikes += jump && row + 2 <= last && std::abs(delays[row + 2] - before) <= kJump;
        gap.highest = std::max(gap.highest, delay);
        gap.lowest = std::min(gap.lowest, delay);
        gap.mean += delay;
    }
    const int rows = last - first + 1;
    for (int* count : {&gap.slow, &gap.verySlow, &gap.sure, &gap.sliding, &gap.jumps, &gap.spikes}) {
        *count = *count * 100 / rows;
    }
    gap.mean /= rows;
    return gap;
}

bool looksLikePause(const GapFeatures& gap) {
    // Bound by position: as all fields are int, a change of their order in GapFeatures would mix
    // them up without a compile error.
    const auto [slow, verySlow, sure, sliding, jumps, spikes, highest, lowest, mean] = gap;
    const int spread = gap.spread();

    const bool slowSawtooth = slow > 30 && (verySlow > 15 || (verySlow > 6 && slow > 58)) && spread > 14 &&
                              highest > 21 && (sure < 45 || (sure < 88 && (slow > 45 || verySlow > 22))) &&
                              sliding > 24 && spikes > 8;
    // Spikes and sliding make up for each other: 7 or 8 percent of spikes need sliding above 32, 9
    // to 14 need it above 24, and from 15 on any sliding will do.
    const bool fullSawtooth = slow > 12 && verySlow > 5 && spread > 17 && highest > 21 && (sure > 20 || verySlow > 7) &&
                              lowest < 5 && (sliding > 24 || spikes > 14) && (sliding > 32 || spikes > 8) &&
                              sure < 88 && spikes > 6;
    const bool longSlides = slow > 8 && spread > 16 && highest >= 18 && sliding >= 36 && spikes >= 6 && sure <= 54;
    const bool clinging = slow > 40 && verySlow > 30 && highest >= 20 && sliding >= 16 &&
                          (sure > 68 || (sure > 50 && slow > 70)) && mean > 20;
    const bool erratic = (slow > 8 || sure < 12) && spread > 17 && highest >= 20 &&
                         (jumps > 35 || spikes > 14 || sure < 4) && sliding < 12 && sure < 20;
    const bool lost = slow > 15 && verySlow > 4 && spread > 17 && highest >= 20 && sure < 10 && lowest < 5 &&
                      ((sliding > 20 && spikes > 5) || spikes > 8);
    return slowSawtooth || fullSawtooth || longSlides || clinging || erratic || lost;
}

bool looksTracked(const GapFeatures& gap, int length) {
    if (gap.sure > 70) return true;
    const bool slowingDown = gap.sliding > 20 || (gap.sliding > 15 && gap.slow > 35 && gap.verySlow > 20);
    return slowingDown && gap.spikes < 5 && gap.highest >= 16 && gap.highest <= 22 &&
           (gap.lowest > 5 || gap.slow > 35) && length < 75;
}

}  // namespace

GapVerdict classifyGap(const Curve& measuredDelays, int first, int last) {
    constexpr int kShortestJudged = 40;

    const int length = last - first;
    if (length < kShortestJudged) return GapVerdict::kUnremarkable;
    const GapFeatures gap = featuresOf(measuredDelays, first, last);
    // Comes before the pause test, so a gap with sure above 70 is never called a pause, however
    // jagged its delays.
    if (looksTracked(gap, length)) return GapVerdict::kTracked;
    if (looksLikePause(gap) || (gap.slow > 55 && gap.verySlow > 35 && gap.sure < 10 && length >= 100)) {
        return GapVerdict::kPause;
    }
    return gap.slow > 50 && gap.verySlow > 40 ? GapVerdict::kCrawl : GapVerdict::kUnremarkable;
}

}  // namespace ksr
