#include "pal/event_log.h"

#include <atomic>
#include <mutex>

#include "pal/os/event_source.h"
#include "pal/settings.h"
#include "pal/text.h"

namespace ksr {
namespace {

constexpr const char* kSourceName = "Kestrune ARKO";
constexpr size_t kLongestText = 255;
constexpr DwordSetting kReportedKinds{kSensorKey, "evlogTypes", PAL_EVENTLOG_WARNING | PAL_EVENTLOG_ERROR};

std::atomic<uint32_t> palEventLogTypeMask = kReportedKinds.fallback;

std::mutex sourceMutex;
std::unique_ptr<EventSource> source;
size_t openCount = 0;

}  // namespace

void palEventLogOpen() {
    palEventLogTypeMask = kReportedKinds.read();
    const std::lock_guard lock(sourceMutex);
    if (!source) source = osEventSourceOpen(kSourceName);
    if (!source) palTrace(PAL_TRACE_LEVEL_WARNING);
    ++openCount;
}

void palEventLogClose() {
    const std::lock_guard lock(sourceMutex);
    if (openCount > 0 && --openCount == 0) source.reset();
}

uint32_t palEventLogSetTypeMask(uint32_t mask) { return palEventLogTypeMask.exchange(mask); }

PalStatus palEventLogReport(PalEventLogKind kind, uint32_t eventId, const std::optional<std::string>& text) {
    const std::lock_guard lock(sourceMutex);
    const bool written = source && source->report(kind, eventId, text ? text->c_str() : nullptr);
    return written ? PAL_STATUS_SUCCESS : palFail(PAL_STATUS_OS_ERROR);
}

void palEventLog(PalEventLogKind kind, uint32_t eventId) {
    if (palEventLogTypeMask & kind) palEventLogReport(kind, eventId, std::nullopt);
}

void palEventLog(PalEventLogKind kind, uint32_t eventId, const char* format, ...) {
    if (!(palEventLogTypeMask & kind)) return;
    va_list arguments;
    va_start(arguments, format);
    const std::string text = palFormatList(format, arguments);
    va_end(arguments);
    palEventLogReport(kind, eventId, *format ? std::optional(text.substr(0, kLongestText)) : std::nullopt);
}

}  // namespace ksr
