#include "tests/support/os/isolation.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "pal/settings.h"

namespace ksr::test {

void startAfresh(const std::filesystem::path&) {
    // On a real machine the key holds the pairing secrets of real sensors.
    if (!GetEnvironmentVariableA("KSR_DISPOSABLE_REGISTRY", nullptr, 0)) {
        std::fputs("These tests erase the library's settings. Run them with tools/wine.\n", stderr);
        std::exit(EXIT_FAILURE);
    }
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, std::string(kRootKey).c_str());
}

bool stateIsInFiles() { return false; }

// A key's access rights do not bind the administrator who runs these tests.
FrozenSettings::FrozenSettings(std::string_view) {}
FrozenSettings::~FrozenSettings() = default;

}  // namespace ksr::test
