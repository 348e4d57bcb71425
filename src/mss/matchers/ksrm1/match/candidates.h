// Candidates: a pair of the first template and a pair of the second that look alike, and what they add up to.
#pragma once

#include "mss/matchers/ksrm1/match/pairs.h"

namespace ksr::m1 {

struct Candidate {
    int weight;  // the more alike, the higher; never 0
    int first;   // indices into each slot's pairs
    int second;
};

using Candidates = std::vector<Candidate>;

// Replaces the list. Those of one first pair stand together.
void findCandidates(const Slot& first, const Slot& second, const MatchingParameters& parameters,
                    Candidates& candidates);

// Counts the best candidate of each first pair.
int sumOfBest(const Candidates& candidates);

// Counts each pair of either template once at most, so that a crowd of similar pairs earns no more than one would.
int sumOfGroups(const Candidates& candidates, const Slot& first, const Slot& second);

}  // namespace ksr::m1
