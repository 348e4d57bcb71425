// The event log: what an administrator should hear of, under the source "Kestrune ARKO".
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "ksr/status.h"

enum PalEventLogKind : uint32_t {
    PAL_EVENTLOG_INFORMATION = 1,
    PAL_EVENTLOG_WARNING = 2,
    PAL_EVENTLOG_ERROR = 4,
};

namespace ksr {

// Writes one entry if the "evlogTypes" setting lets its kind through. The text is cut at 255 characters. Any thread.
void palEventLog(PalEventLogKind kind, uint32_t eventId);
[[gnu::format(printf, 3, 4)]] void palEventLog(PalEventLogKind kind, uint32_t eventId, const char* format, ...);

// Entries are written between these two. They nest, and every open reads "evlogTypes" anew.
void palEventLogOpen();
void palEventLogClose();

// Replaces the kinds that palEventLog lets through, and gives the previous ones.
uint32_t palEventLogSetTypeMask(uint32_t mask);

// Writes one entry whatever the mask; a kind without a name counts as "success". PAL_STATUS_OS_ERROR when the log is
// not open or refuses it.
PalStatus palEventLogReport(PalEventLogKind kind, uint32_t eventId, const std::optional<std::string>& text);

}  // namespace ksr
