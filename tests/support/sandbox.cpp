/*
 * Builds a fresh folder tree under the system's temporary directory and tears it down again. The
 * constructor enters its scratch folder before it resets the settings and opens the event log; the
 * destructor closes the log, then leaves and deletes the tree. The free functions find their files
 * through the shared `root`, so they need a live Sandbox.
 */
#include "tests/support/sandbox.h"

#include <fstream>
#include <random>

#include "pal/os/code_page.h"
#include "tests/support/os/isolation.h"

namespace ksr::test {
namespace {

namespace fs = std::filesystem;

fs::path root;

fs::path home() { return root / "home"; }

PalEventLogKind kindNamed(const std::string& name) {
    if (name == "information") return PAL_EVENTLOG_INFORMATION;
    if (name == "warning") return PAL_EVENTLOG_WARNING;
    return name == "error" ? PAL_EVENTLOG_ERROR : PalEventLogKind{};
}

}  // namespace

fs::path scratchFolder() { return root / "scratch"; }

std::string scratchFile(std::string_view name) { return palPathText(scratchFolder() / name); }

bool underWine() { return !stateIsInFiles(); }

bool logsAreReadable() { return stateIsInFiles(); }

std::vector<LoggedEvent> loggedEvents() {
    std::vector<LoggedEvent> events;
    std::ifstream log(home() / "events.log");
    std::string time, kind, text;
    // The id is read as hexadecimal, so 10 gives 16; getline keeps the blank after it, which
    // substr drops.
    for (uint32_t id = 0; log >> time >> kind >> std::hex >> id && std::getline(log, text);) {
        events.push_back({kindNamed(kind), id, text.substr(1)});
    }
    return events;
}

bool wasLogged(uint32_t eventId) { return std::ranges::count(loggedEvents(), eventId, &LoggedEvent::id) > 0; }

bool becomeMachine(uint8_t number) {
    std::ofstream(home() / "machine-id") << palToHex(Bytes(16, number)) << '\n';
    return stateIsInFiles();
}

Sandbox::Sandbox() {
    std::random_device random;
    // create_directory gives false for a folder that exists, so a taken name is drawn again.
    do {
        root = fs::temp_directory_path() / palFormat("ksr-test-%08x", random());
    } while (!create_directory(root));
    create_directory(home());
    create_directory(scratchFolder());
    current_path(scratchFolder());
    startAfresh(home());
    becomeMachine(0xA5);
    palEventLogOpen();
}

Sandbox::~Sandbox() {
    palEventLogClose();
    std::error_code ignored;
    // Leaves the tree first, as Windows won't remove a current directory.
    current_path(outside_, ignored);
    remove_all(root, ignored);
}

}  // namespace ksr::test
