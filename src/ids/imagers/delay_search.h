// Measures the finger's motion. The sensor's second row sees what its first saw some lines earlier; that delay gives
// the speed, and the sideways shift at which the two agree gives the drift.
//
// One DelaySearch follows one swipe, and allocates nothing after its construction.
#pragma once

#include <optional>

#include "ids/imagers/correlation.h"
#include "ids/imagers/row_store.h"

namespace ksr {

class DelaySearch {
public:
    // `setup` must outlive it.
    explicit DelaySearch(const IrSetup& setup);

    // Takes the next accepted line, both rows in the same polarity, and fills in `record.motion`.
    void addLine(RowRecord& record, ByteView samples);

    // Whether the estimates up to the latest line are steady enough to make a row of it.
    bool isTracking(const RowRecord& latest) const;

    // The configured direction, or the one in which the rows have agreed better.
    IrDirection direction() const;

private:
    struct Line {
        uint16_t counter;
        std::array<uint8_t, kMostSamples> samples;
        WindowStatistics auxiliary;
        std::array<WindowStatistics, 2 * kLargestShift + 1> reference;  // for each shift
    };

    struct Match {
        int delay = 0;
        int shift = 0;
        int score = 0;
    };

    // The state of the search in one direction.
    struct Track {
        IrDirection direction;
        int delay = kNominalDelay;
        int shift = 0;
        std::array<int, 4> history{};  // delays, by line number modulo 4
        int64_t merit = 0;
        int64_t lastGoodLine = 0;
        int64_t lastBadLine = 0;
        // After lines were lost: the expected fall of the delay, the lines until it is back, and those until jumps are
        // believed again.
        int correction = 0;
        int hold = 0;
        int release = 0;
    };

    void remember(uint16_t counter, ByteView samples);
    void allowForLostLines(int gap);
    MotionEstimate follow(Track& track);
    Match search(Track& track);
    Match matchAt(const Track& track, int delay) const;
    WindowPair compare(IrDirection direction, int age, int delay, int shift) const;
    void take(Track& track, const Match& match) const;
    int earlierDelay(const Track& track, int linesAgo) const;

    const IrSetup& setup_;
    IrRing<Line> lines_;
    std::array<Track, 2> tracks_{{{IrDirection::kMainRowFirst}, {IrDirection::kAuxiliaryRowFirst}}};
    int64_t lineNumber_ = 0;
    bool crawling_ = false;  // the match is about to leave the ring
};

}  // namespace ksr
