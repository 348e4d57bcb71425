// Where event-log entries go: the Windows event log, or lines of $KSR_HOME/events.log.
#pragma once

#include <memory>

#include "pal/event_log.h"

namespace ksr {

// One thread at a time.
class EventSource {
public:
    virtual ~EventSource() = default;
    // The text may be null.
    virtual bool report(PalEventLogKind kind, uint32_t eventId, const char* text) = 0;
};

// Null when the system refuses.
std::unique_ptr<EventSource> osEventSourceOpen(const char* name);

}  // namespace ksr
