#include "pal/os/event_source.h"

#include <fcntl.h>

#include "pal/local_time.h"
#include "pal/os/posix/home.h"
#include "pal/text.h"

namespace ksr {
namespace {

const char* nameOf(PalEventLogKind kind) {
    switch (kind) {
        case PAL_EVENTLOG_INFORMATION: return "information";
        case PAL_EVENTLOG_WARNING: return "warning";
        case PAL_EVENTLOG_ERROR: return "error";
    }
    return "success";
}

// A line for each entry: time, kind, id and text, with one space between them.
class LogFile final : public EventSource {
public:
    bool report(PalEventLogKind kind, uint32_t eventId, const char* text) override {
        std::string line = palFormat("%s %s 0x%08X %s", palTimeFormatLocal(TimeForm::DateAndTime).c_str(), nameOf(kind),
                                     eventId, text ? text : "");
        std::ranges::replace(line, '\n', ' ');
        if (!osMakePrivateFolder(osHome())) return false;
        return Descriptor(osOpenPrivateFile(osHome() / "events.log", O_APPEND)).writeAll(viewOf(line + '\n'));
    }
};

}  // namespace

std::unique_ptr<EventSource> osEventSourceOpen(const char*) { return std::make_unique<LogFile>(); }

}  // namespace ksr
