#include "mss/matchers/ksrm1/match/map_similarity.h"

namespace ksr::m1 {
namespace {

// The second map as it lies after the alignment, worked out only for the blocks that are asked for. It is a square on
// its longer side: what the turn or the shift takes beyond that is lost.
class AlignedMap {
public:
    AlignedMap(const Image& map, const Alignment& alignment)
        : map_(map),
          alignment_(alignment),
          turnBack_(-alignment.rotation),
          side_(std::max(map.width(), map.height())),
          blockShift_{nearestBlocks(alignment.shift.x), nearestBlocks(alignment.shift.y)} {}

    int at(Point block) const {
        const Point turned = block - blockShift_;
        if (!inSquare(block) || !inSquare(turned)) return kNoOrientation;
        const Point pixel = turnBack_.about(alignment_.centre, {turned.x * kBlockSize, turned.y * kBlockSize});
        const int cell = map_.valueOr({pixel.x / kBlockSize, pixel.y / kBlockSize}, kNoOrientation);
        return cell == kNoOrientation ? cell : asOrientation(cell + alignment_.rotation);
    }

private:
    static int nearestBlocks(int pixels) { return (pixels + (pixels < 0 ? -kBlockSize : kBlockSize) / 2) / kBlockSize; }
    bool inSquare(Point block) const { return std::min(block.x, block.y) >= 0 && std::max(block.x, block.y) < side_; }

    const Image& map_;
    const Alignment& alignment_;
    Rotation turnBack_;
    int side_;
    Point blockShift_;
};

int similarityOf(int a, int b) {
    constexpr int kSameBelow = 5;
    constexpr int kCrossingAbove = 50;
    const int gap = orientationGap(a, b);
    if (gap < kSameBelow) return kQuarterTurn;
    return gap > kCrossingAbove ? 0 : kQuarterTurn - gap;
}

}  // namespace

Agreement m1MapSimilarity(const Image& first, const Image& second, const Alignment& alignment) {
    const AlignedMap aligned(second, alignment);
    Agreement agreement;
    forEachPoint(first, 0, [&](Point block) {
        if (first[block] == kNoOrientation) return;
        const int other = aligned.at(block);
        if (other == kNoOrientation) return;
        agreement.similarity += similarityOf(first[block], other);
        agreement.maximum += kQuarterTurn;
    });
    return agreement;
}

}  // namespace ksr::m1
