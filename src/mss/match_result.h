// The outcome of one identification or comparison.
#pragma once

#include "core/handle_table.h"

namespace ksr {

struct MatchResultRecord {
    uint32_t index = 0;  // of the reported template in the list that was searched
    uint32_t score = 0;  // on the engine's own scale
    uint32_t userId = 0;
    uint32_t finger = 0;
    bool matched = false;
    uint32_t enrollUpdate = 0;  // for an engine that adapts its templates; neither does
};

// A result that an application holds by handle. It never changes, so any thread may read it.
struct MatchResults final : KsrObject, MatchResultRecord {
    static constexpr KsrHandleType kHandleType = KSR_HANDLE_MATCH_RESULTS;

    explicit MatchResults(const MatchResultRecord& result) : MatchResultRecord(result) {}
};

inline std::shared_ptr<const MatchResults> ksrSafeGetMatchResults(KsrHandle handle) {
    return ksrSafeGetObject<MatchResults>(handle);
}

}  // namespace ksr
