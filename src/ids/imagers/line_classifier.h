// Decides for each line of one swipe whether it shows new skin. Most lines of a slow swipe do not, and without them the
// delays stay within what the search can follow. The thresholds are empirical.
#pragma once

#include "ids/imagers/correlation.h"
#include "ids/imagers/setup.h"

namespace ksr {

enum class LineVerdict : uint8_t {
    kAccepted = 0,
    kSameShape = 2,      // correlates almost perfectly with the last accepted line
    kSameRidges = 3,     // correlates well, at high contrast
    kSameSamples = 5,    // hardly any sample has changed
    kSmallResidual = 6,  // correlates fairly, at the same gain
    kNoise = 7,          // neighbouring pixels have nothing in common
    kAfterNoise = 8,
    kFadedCentre = 9,  // late in a long swipe, far less contrast than before
    kFadedLeft = 10,
    kFadedRight = 11,
    kFlat = 13,
    kNearlyFlat = 14,
    kFaint = 15,
};

// Whether a refused line shows the same skin as the last accepted one, as opposed to none.
bool repeatsLastLine(LineVerdict verdict);

class LineClassifier {
public:
    LineClassifier(size_t pixelCount, bool fourBitLines);

    // `pixels` is the main row. The first line is always accepted.
    LineVerdict classify(ByteView pixels, bool sensorSawNoMotion);

private:
    // How each of two windows of a line correlates with itself one pixel on: ridges do, noise does not.
    struct Texture {
        WindowPair left;
        WindowPair right;
        int lower;
        int higher;
    };

    LineVerdict judge(ByteView pixels, bool sensorSawNoMotion);
    bool samplesChanged() const;
    LineVerdict judgeNoise(const WindowPair& centre, const Texture& texture);
    LineVerdict judgeFading(const WindowPair& centre, const Texture& texture);
    LineVerdict judgeFlatness(int correlation, const Texture& texture) const;

    bool fourBitLines_;
    Bytes filtered_;      // the current line after a median of three
    Bytes lastAccepted_;  // likewise
    uint32_t seen_ = 0;
    uint32_t accepted_ = 0;
    LineVerdict lastVerdict_ = LineVerdict::kAccepted;
    uint32_t noisyRun_ = 0;
    uint32_t fadedLinesForgiven_ = 0;
    std::array<int32_t, 3> highestSpreads_{};  // centre, left, right
};

}  // namespace ksr
