#include "mss/matchers/ksrqz/match/pairing_score.h"

#include <bitset>

#include "mss/matchers/ksrqz/match/logarithm.h"

namespace ksr::m3 {
namespace {

constexpr int32_t kLog2OfPi = 423;

// One view's end of the pairs.
using Side = uint8_t MinutiaPair::*;

// The pairs that are still to be settled.
class OpenPairs {
public:
    explicit OpenPairs(const MinutiaPairs& pairs) : pairs_(pairs) {
        for (size_t i = 0; i < pairs.size(); ++i) {
            open_[i] = true;
            ofA_[pairs[i].a][i] = true;
            ofB_[pairs[i].b][i] = true;
        }
    }

    bool any() const { return open_.any(); }

    // A pair that is some minutia's only one can be taken without loss. Gives the number taken.
    int takeUncontested() {
        int taken = 0;
        for (size_t i = pairs_.size(); i-- > 0;) {
            if (!open_[i]) continue;
            const Set sharingA = open_ & ofA_[pairs_[i].a];
            const Set sharingB = open_ & ofB_[pairs_[i].b];
            if (sharingA.count() > 1 && sharingB.count() > 1) continue;
            take(i);
            ++taken;
        }
        return taken;
    }

    int takeLast() {
        size_t last = pairs_.size() - 1;
        while (!open_[last]) --last;
        take(last);
        return 1;
    }

private:
    using Set = std::bitset<kMostMinutiae>;  // of indices into the pairs

    void take(size_t index) { open_ &= ~(ofA_[pairs_[index].a] | ofB_[pairs_[index].b]); }

    const MinutiaPairs& pairs_;
    Set open_;
    std::array<Set, kMostMinutiae> ofA_;
    std::array<Set, kMostMinutiae> ofB_;
};

Box boxAround(const MinutiaPairs& pairs, Side side, const FingerView& view) {
    Box box(view.minutiae[pairs.front().*side].position);
    for (const MinutiaPair& pair : pairs) box.include(view.minutiae[pair.*side].position);
    return box;
}

uint8_t countInside(const Box& box, const FingerView& view) {
    const auto isInside = [&](const MinutiaRecord& minutia) { return box.contains(minutia.position); };
    return static_cast<uint8_t>(std::ranges::count_if(view.minutiae, isInside));
}

}  // namespace

uint8_t countOneToOnePairs(const MinutiaPairs& pairs) {
    OpenPairs open(pairs);
    int count = 0;
    while (open.any()) {
        const int taken = open.takeUncontested();
        count += taken > 0 ? taken : open.takeLast();
    }
    return static_cast<uint8_t>(count);
}

int32_t pairingLogScore(uint8_t k, uint8_t inA, uint8_t inB, uint32_t area) {
    // The ways to choose k of n in order.
    const auto arrangements = [k](uint8_t n) {
        n = std::max(n, k);
        return log2FactorialQ8(n) - log2FactorialQ8(n - k);
    };
    return k * (log2Q8(area) - kLog2OfPi) + log2FactorialQ8(k) - arrangements(inA) - arrangements(inB);
}

int32_t scorePairs(const FingerView& a, const FingerView& b, const MinutiaPairs& pairs) {
    if (pairs.empty()) return M3_NO_SCORE;
    const Box boxA = boxAround(pairs, &MinutiaPair::a, a);
    const Box boxB = boxAround(pairs, &MinutiaPair::b, b);
    const Point sides = boxA.high - boxA.low;
    const uint32_t area = static_cast<uint32_t>(sides.x) * static_cast<uint32_t>(sides.y);
    return pairingLogScore(countOneToOnePairs(pairs), countInside(boxA, a), countInside(boxB, b), area);
}

}  // namespace ksr::m3
