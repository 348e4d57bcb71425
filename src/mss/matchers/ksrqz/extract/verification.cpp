/*
 * Decides whether a candidate is a minutia by correlating its surroundings with two banks of
 * separable filters. samplePatch turns the image so that the ridge normal runs along the patch's
 * rows, applyFilterBank answers for nine places and five spacings, and decideVerification combines
 * the two banks response by response. Both banks must therefore see the same patch and list their
 * responses in the same order.
 */
#include "mss/matchers/ksrqz/extract/verification.h"

#include <array>

namespace ksr::m3 {
namespace {

constexpr int kVerificationReach = 8;
constexpr int kShifts = 3;  // the filters are tried at 3 x 3 places around the candidate
constexpr int kSpacings = 5;
constexpr int kPatchSize = 2 * kVerificationReach + kShifts;
constexpr int kResponses = kShifts * kShifts * kSpacings;

// Its rows run across the ridges, its columns along them.
using Patch = std::array<std::array<int16_t, kPatchSize>, kPatchSize>;
// Place by place in row order, and within a place by spacing.
using Responses = std::array<int32_t, kResponses>;

// Each filter is the product of one profile along the ridges and one across them. In the even bank
// each profile across adds up to zero over both sides, so a flat patch gives no response. In the
// odd bank the profile along is antisymmetric, so a pattern that does not change along the ridges
// gives none.
struct FilterBank {
    std::array<int16_t, 2 * kVerificationReach + 1> alongRidges;
    // Symmetric, from the middle tap outwards.
    std::array<std::array<int16_t, kVerificationReach + 1>, kSpacings> acrossRidges;
};

// clang-format off
constexpr FilterBank kEvenBank = {
    {2, 4, 8, 14, 23, 32, 41, 48, 50, 48, 41, 32, 23, 14, 8, 4, 2},
    {{{ 0, 55, -53, -61,  74,   3, -28,   7,   3},
      { 0, 42,   0, -83,   3,  63,  -1, -25,   1},
      { 0, 29,  25, -50, -58,  22,  51,   5, -24},
      {-2, 16,  28, -14, -60, -41,  18,  41,  13},
      { 0, 13,  28,  13, -27, -50, -29,  14,  38}}}};

constexpr FilterBank kOddBank = {
    {-16, -30, -50, -72, -90, -96, -82, -48, 0, 48, 82, 96, 90, 72, 50, 30, 16},
    {{{52, -14, -32,  22,   6, -9,  1,  1,  0},
      {44,   0, -36,   1,  19,  0, -7,  0,  2},
      {37,   9, -28, -18,  12, 14, -1, -6, -1},
      {31,  13, -17, -24,  -5, 13, 11,  0, -5},
      {26,  15,  -7, -21, -16,  0, 11, 10,  3}}}};
// clang-format on

// `place` is in Q7.
int16_t sampleBilinear(const WorkingImage& phase, Point place) {
    // The shift rounds down for negative coordinates as well, so a place just left of or above the
    // image gets pixel -1 and counts as background.
    const Point pixel{place.x >> 7, place.y >> 7};
    if (!phase.contains(pixel.x, pixel.y)) return kBackground;

    // Only the end of the buffer needs a guard, for the row below the last one. Right of the last
    // column the next row's first cell is used, as elsewhere in the stream.
    const auto at = [&](int index) -> int { return index < phase.size() ? phase.cells[index] : kBackground; };
    // Each mix adds 7 fractional bits, hence the shift by 14 at the end. From 100 to 200 at
    // fraction 32 it gives 12800 + 3200 = 16000, which is 125 * 128.
    const auto mix = [](int first, int second, int fraction) { return first * 128 + (second - first) * fraction; };
    const int above = pixel.y * phase.width + pixel.x;
    const int below = above + phase.width;
    const int upper = mix(at(above), at(above + 1), place.x & 127);
    const int lower = mix(at(below), at(below + 1), place.x & 127);
    return static_cast<int16_t>(roundedShift(mix(upper, lower, place.y & 127), 14));
}

Patch samplePatch(const WorkingImage& phase, Point position, Angle angle) {
    const Point across = unitVectorQ7(angle);
    const Point along{-across.y, across.x};
    // Sample (9, 9) of the 19 x 19 falls on the candidate itself. Steps have length 127 in Q7,
    // slightly less than a pixel.
    const Point corner = position * 128 - (across + along) * (kPatchSize / 2);
    Patch patch;
    for (int row = 0; row < kPatchSize; ++row) {
        Point place = corner + along * row;
        for (int16_t& sample : patch[row]) {
            sample = sampleBilinear(phase, place);
            place += across;
        }
    }
    return patch;
}

Responses applyFilterBank(const FilterBank& bank, const Patch& patch) {
    Responses responses;
    auto next = responses.begin();
    for (int top = 0; top < kShifts; ++top) {
        std::array<int32_t, kPatchSize> profile{};
        // Collapsing 17 rows into one profile first lets all three centres and five spacings share
        // that work.
        for (size_t tap = 0; tap < bank.alongRidges.size(); ++tap) {
            for (int i = 0; i < kPatchSize; ++i) profile[i] += bank.alongRidges[tap] * patch[top + tap][i];
        }
        // Centres 8 to 10 with a reach of 8 use samples 0 to 18, exactly the patch.
        for (int centre = kVerificationReach; centre < kVerificationReach + kShifts; ++centre) {
            for (const auto& kernel : bank.acrossRidges) {
                int32_t sum = kernel[0] * profile[centre];
                for (int i = 1; i <= kVerificationReach; ++i)
                    sum += kernel[i] * (profile[centre - i] + profile[centre + i]);
                *next++ = sum;
            }
        }
    }
    return responses;
}

// The sum of the two banks models a minutia that points one way, their difference one that points the other. A true
// minutia answers strongly to one of them and weakly to its partner; a scar or a pore answers to both.
Verification decideVerification(const Responses& even, const Responses& odd, const ExtractionParams& params) {
    Verification result;
    int32_t winner = 0;
    int32_t partner = 0;
    for (int i = 0; i < kResponses; ++i) {
        const int32_t weight = 16 - i / 9;
        const int32_t sum = even[i] + odd[i];
        const int32_t difference = even[i] - odd[i];
        const int32_t forwards = roundedShift(std::abs(sum) * weight, 4);
        const int32_t backwards = roundedShift(std::abs(difference) * weight, 4);
        // On a tie the earlier response stays. The partner is taken from the same filter as the
        // winner, not from the strongest of the other direction.
        if (std::max(forwards, backwards) <= winner) continue;

        winner = std::max(forwards, backwards);
        partner = std::min(forwards, backwards);
        result.reversed = backwards > forwards;
        result.positive = (result.reversed ? difference : sum) > 0;
    }
    result.response = roundedShift(winner, 17);
    // `dominance` is a Q8 limit on partner / winner: at 128, a response of 40 tolerates a partner
    // of up to 20.
    result.accepted = result.response >= params.minimumResponse &&
                      result.response * params.dominance >= roundedShift(partner, 17) * 256;
    return result;
}

}  // namespace

bool isInsideForeground(const WorkingImage& phase, Point position) {
    const auto [x, y] = position;
    // Two opposite corners inside the image put the whole 3 x 3 square inside, so these checks
    // must precede the reads. The value of the middle pixel is not looked at.
    return phase.contains(x - 1, y - 1) && phase.contains(x + 1, y + 1) && phase(x - 1, y - 1) != kBackground &&
           phase(x + 1, y - 1) != kBackground && phase(x - 1, y + 1) != kBackground &&
           phase(x + 1, y + 1) != kBackground;
}

Verification verifyCandidate(const WorkingImage& phase, Point position, Angle angle, const ExtractionParams& params) {
    const Patch patch = samplePatch(phase, position, angle);
    return decideVerification(applyFilterBank(kEvenBank, patch), applyFilterBank(kOddBank, patch), params);
}

}  // namespace ksr::m3
