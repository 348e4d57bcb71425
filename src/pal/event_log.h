// The event log: what an administrator should hear of, under the source "Kestrune ARKO".
#pragma once

#include <cstdint>

enum PalEventLogKind : uint32_t {
    PAL_EVENTLOG_INFORMATION = 1,
    PAL_EVENTLOG_WARNING = 2,
    PAL_EVENTLOG_ERROR = 4,
};

namespace ksr {

// Writes one entry if the "evlogTypes" setting lets its kind through. The text is cut at 255 characters. Any thread.
void palEventLog(PalEventLogKind kind, uint32_t eventId);
[[gnu::format(printf, 3, 4)]] void palEventLog(PalEventLogKind kind, uint32_t eventId, const char* format, ...);

}  // namespace ksr
