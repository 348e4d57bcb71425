#include "pal/os/event_source.h"

#include "pal/os/win32/handles.h"

namespace ksr {
namespace {

using SourceHandle = Owned<HANDLE, DeregisterEventSource>;

WORD typeOf(PalEventLogKind kind) {
    switch (kind) {
        case PAL_EVENTLOG_INFORMATION: return EVENTLOG_INFORMATION_TYPE;
        case PAL_EVENTLOG_WARNING: return EVENTLOG_WARNING_TYPE;
        case PAL_EVENTLOG_ERROR: return EVENTLOG_ERROR_TYPE;
    }
    return EVENTLOG_SUCCESS;
}

class RegisteredSource final : public EventSource {
public:
    explicit RegisteredSource(SourceHandle source) : source_(std::move(source)) {}

    bool report(PalEventLogKind kind, uint32_t eventId, const char* text) override {
        return ReportEventA(source_.get(), typeOf(kind), 0, eventId, nullptr, text ? 1 : 0, 0, text ? &text : nullptr,
                            nullptr);
    }

private:
    SourceHandle source_;
};

}  // namespace

std::unique_ptr<EventSource> osEventSourceOpen(const char* name) {
    SourceHandle source(RegisterEventSourceA(nullptr, name));
    return source ? std::make_unique<RegisteredSource>(std::move(source)) : nullptr;
}

}  // namespace ksr
