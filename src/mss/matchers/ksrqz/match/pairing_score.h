// Weighs the evidence of an alignment. A raw score says, in 1/256 bit, how unlikely it is that so many minutiae in so
// small a region pair up by chance.
#pragma once

#include "mss/matchers/ksrqz/match/pairing.h"

namespace ksr::m3 {

// The raw score when there is no alignment. It enters averages like any other.
inline constexpr int32_t M3_NO_SCORE = -37302;

using MinutiaPairs = FixedList<MinutiaPair, kMostMinutiae>;

// How many of the pairs can stand together when no minutia may be used twice. Greedy, from the last pair to the first.
uint8_t countOneToOnePairs(const MinutiaPairs& pairs);

// log2 of (area / pi)^k / (C(inA, k) C(inB, k) k!), for k pairs among inA and inB minutiae.
int32_t pairingLogScore(uint8_t k, uint8_t inA, uint8_t inB, uint32_t area);

// The raw score of some pairs, within the boxes that they span in the two views.
int32_t scorePairs(const FingerView& a, const FingerView& b, const MinutiaPairs& pairs);

}  // namespace ksr::m3
