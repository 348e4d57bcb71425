// The order in which users are tried: whoever matched last comes first. It is one setting for the whole machine, and
// only ever affects how soon a match is found.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ksr {

// A permutation of the users' positions in the database.
using KsrExIterationPolicy = std::vector<uint32_t>;

// The stored order if it is one for that many users, else theirs in the database.
KsrExIterationPolicy ksrExPolicyLoad(size_t userCount);

// Stores the order with its entry at `matched` moved to the front.
void ksrExPolicyPromote(KsrExIterationPolicy order, size_t matched);

}  // namespace ksr
