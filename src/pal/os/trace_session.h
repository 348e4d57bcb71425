// Where trace records go: a private Event Tracing session on Windows, a text file elsewhere. There is one session at
// a time. One thread opens and closes it, while any thread may write.
#pragma once

#include <filesystem>
#include <string_view>

#include "pal/trace.h"

namespace ksr {

struct TraceSessionConfig {
    std::filesystem::path file;
    uint32_t level;
    uint32_t maxMegabytes;  // 0 for no limit
    bool circular;          // a full file gives up its oldest records, not the new ones
};

// Empty when there is none.
std::filesystem::path osTraceFolder();
std::string_view osTraceExtension();

// On Windows an open session also ends itself when the process crashes, so that its file is complete.
bool osTraceOpen(const TraceSessionConfig& config);
void osTraceClose();

// Does nothing without a session.
void osTraceWrite(PalTraceLevel level, const char* source, uint32_t line) noexcept;

}  // namespace ksr
