#include "mss/matchers/ksrm1/extract/validation.h"

#include "mss/matchers/ksrm1/extract/filters.h"

namespace ksr::m1 {
namespace {

constexpr int kPatchSide = 30;

bool inCrowd(const Detection& minutia, std::span<const Detection> all) {
    constexpr int kNear = 15;
    constexpr int kMostNeighbours = 5;
    const auto isNear = [&](const Detection& other) { return m1Distance(other.at - minutia.at) < kNear; };
    return std::ranges::count_if(all, isNear) - 1 > kMostNeighbours;
}

// Back to back and almost touching: one flaw in a ridge, seen from both sides.
bool faceEachOther(const Minutia& a, const Minutia& b) {
    constexpr int kForksApart = 6;
    constexpr int kOthersApart = 3;
    constexpr int kTolerance = 19;
    const bool forks = a.type == MinutiaType::Bifurcation && b.type == MinutiaType::Bifurcation;
    return m1Distance(a.at - b.at) < (forks ? kForksApart : kOthersApart) &&
           kHalfTurn - directionGap(a.direction, b.direction) < kTolerance;
}

void dropFacingPairs(std::span<Detection> found) {
    for (Detection& a : found) {
        for (Detection& b : found) {
            if (a.valid && b.valid && faceEachOther(a, b)) a.valid = b.valid = false;
        }
    }
}

// Every ridge ends at the edge of the finger.
bool nearEdge(Point at, const Image& mask) {
    constexpr int kClearance = 10;
    uint8_t allFinger = mask.contains(at, kClearance);
    forEachInWindow(mask, at, kClearance, [&](Point near) { allFinger &= mask[near]; });
    return !allFinger;
}

// The picture around a minutia, turned so that its ridges run along the rows.
Image patchAround(const Minutia& minutia, const Image& input) {
    const Rotation turn(minutia.direction);
    Image patch(kPatchSide, kPatchSide);
    forEachPoint(patch, 0, [&](Point at) {
        const Point offset = turn.scaled(at - Point{kPatchSide / 2, kPatchSide / 2});
        patch[at] = input.valueOr(minutia.at + Point{offset.x / Rotation::kScale, offset.y / Rotation::kScale}, kWhite);
    });
    return patch;
}

// The 3 x 3 mean, with the border copied from just inside it.
Image m1SmoothPatch(const Image& patch) {
    constexpr int kLast = kPatchSide - 1;
    Image smooth = mapSums3x3(patch, 0, [](uint16_t sum) { return sum / 9; });
    for (int y = 1; y < kLast; ++y) {
        smooth[{0, y}] = smooth[{1, y}];
        smooth[{kLast, y}] = smooth[{kLast - 1, y}];
    }
    std::copy_n(smooth.row(1), kPatchSide, smooth.row(0));
    std::copy_n(smooth.row(kLast - 1), kPatchSide, smooth.row(kLast));
    return smooth;
}

// Whether any half of the patch, or the whole, shows too little contrast across the ridges.
bool m1WeakTexture(const Image& patch) {
    constexpr int kHalf = kPatchSide / 2;
    constexpr int kFaintestHalf = 130;  // hundredths of a grey from one row to the next
    constexpr int kFaintestSum = 760;

    Image changes(kPatchSide, kPatchSide - 1);
    int total = 0;
    forEachPoint(changes, 0, [&](Point at) {
        changes[at] = static_cast<uint8_t>(std::abs(patch[at] - patch[at + Point{0, 1}]));
        total += changes[at];
    });

    // One hard edge must not pass for ridges.
    const int cap = 2 * (total / (changes.width() * changes.height()));
    int quarters[2][2] = {};
    forEachPoint(changes, 0,
                 [&](Point at) { quarters[at.y / kHalf][at.x / kHalf] += std::min<int>(changes[at], cap); });

    const auto mean = [](int a, int b) { return (a + b) * 100 / (kHalf * kPatchSide); };
    const int top = mean(quarters[0][0], quarters[0][1]);
    const int bottom = mean(quarters[1][0], quarters[1][1]);
    const int left = mean(quarters[0][0], quarters[1][0]);
    const int right = mean(quarters[0][1], quarters[1][1]);
    return std::min({top, bottom, left, right}) < kFaintestHalf || top + bottom + left + right < kFaintestSum;
}

}  // namespace

std::vector<Minutia> m1ValidateMinutiae(std::vector<Detection> found, const Image& input, const Image& mask,
                                        ValidationTests tests) {
    for (Detection& minutia : found) minutia.valid = minutia.valid && !inCrowd(minutia, found);
    if (tests.facingPairs) dropFacingPairs(found);

    std::vector<Minutia> kept;
    for (const Detection& minutia : found) {
        if (!minutia.valid || nearEdge(minutia.at, mask)) continue;
        if (tests.texture && m1WeakTexture(m1SmoothPatch(patchAround(minutia, input)))) continue;
        kept.push_back(minutia);
    }
    return kept;
}

}  // namespace ksr::m1
