#include "mss/matchers/ksrm1/extract/thinning.h"

#include <array>

#include "mss/matchers/ksrm1/extract/skeleton.h"

namespace ksr::m1 {
namespace {

// Whether a ridge pixel with these ridge neighbours can go, on the first of the two sides.
constexpr bool isRemovable(uint8_t ring) {
    const auto all = [ring](int neighbours) { return (ring & neighbours) == neighbours; };
    const auto none = [ring](int neighbours) { return (ring & neighbours) == 0; };
    if (std::popcount(ring) < 3 || std::popcount(ring) > 7) return false;
    if (crossingsOf(ring) == 1) return !all(kWest | kEast | kNorth) && !all(kSouth | kWest | kNorth);
    // The corner of a staircase.
    return crossingsOf(ring) == 2 && ((all(kWest | kNorth) && none(kEast | kSouthEast | kSouth)) ||
                                      (all(kSouth | kWest) && none(kNorth | kNorthEast | kEast)));
}

using M1ThinningTable = std::array<uint8_t, UINT8_MAX + 1>;

// The value that a ridge pixel takes, for a ring that is first turned by some eighths.
constexpr M1ThinningTable makeTable(int eighths) {
    M1ThinningTable table{};
    for (int ring = 0; ring <= UINT8_MAX; ++ring) {
        table[ring] = isRemovable(std::rotr(static_cast<uint8_t>(ring), eighths)) ? kWhite : kRidge;
    }
    return table;
}

constexpr M1ThinningTable kOneSide = makeTable(0);
constexpr M1ThinningTable kOtherSide = makeTable(4);
static_assert(std::ranges::count(kOneSide, kWhite) == 34);

// Takes one layer off one side of the ridges at each call. A row in which it finds nothing is never looked at again.
class Peeler {
public:
    Peeler(const M1ThinningTable& table, int height) : table_(table), finished_(height) {}

    bool peel(Image& image) {
        const Image before = image;
        bool changed = false;
        for (int y = 1; y < image.height() - 1; ++y) {
            if (finished_[y]) continue;
            peelRow(before.row(y), image.row(y), image.width());
            finished_[y] = std::equal(before.row(y), before.row(y + 1), image.row(y));
            changed = changed || !finished_[y];
        }
        return changed;
    }

private:
    // Two loops, because the first can take many pixels at a time and the second cannot.
    void peelRow(const uint8_t* in, uint8_t* out, int width) const {
        for (int x = 1; x < width - 1; ++x) out[x] = ridgeNeighbours(in + x, width);
        const uint8_t* const table = table_.data();
        for (int x = 1; x < width - 1; ++x) out[x] = in[x] | table[out[x]];
    }

    const M1ThinningTable& table_;
    std::vector<bool> finished_;
};

}  // namespace

Image m1Thin(Image binary, int mostPasses) {
    Peeler oneSide(kOneSide, binary.height());
    Peeler otherSide(kOtherSide, binary.height());
    for (int pass = 0; pass < mostPasses; ++pass) {
        const bool peeledOne = oneSide.peel(binary);
        const bool peeledOther = otherSide.peel(binary);
        if (!peeledOne && !peeledOther) break;
    }
    return binary;
}

}  // namespace ksr::m1
