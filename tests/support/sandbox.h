// Every test case runs in a sandbox: it starts with no settings, an empty event log that is open, and an empty scratch
// folder as its current directory. The tests' main() sees to that.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "pal/event_log.h"

namespace ksr::test {

// The current directory; removed when the case ends.
std::filesystem::path scratchFolder();
// The full path of a file in it, as the library takes paths.
std::string scratchFile(std::string_view name);

struct LoggedEvent {
    PalEventLogKind kind;
    uint32_t id;
    std::string text;

    bool operator==(const LoggedEvent&) const = default;
};

// Windows tests run under Wine, where a few system calls report success and do nothing.
bool underWine();

// Wine drops event-log entries and trace records, so a test that looks for them asks this first.
bool logsAreReadable();
std::vector<LoggedEvent> loggedEvents();
bool wasLogged(uint32_t eventId);

// Makes this machine another one; equal numbers give the same machine. False on Windows, where that cannot be done.
bool becomeMachine(uint8_t number);

class Sandbox {
public:
    Sandbox();
    Sandbox(const Sandbox&) = delete;
    ~Sandbox();

private:
    const std::filesystem::path outside_ = std::filesystem::current_path();
};

}  // namespace ksr::test
