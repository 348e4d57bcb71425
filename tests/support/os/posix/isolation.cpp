#include "tests/support/os/isolation.h"

#include <cstdlib>

namespace ksr::test {

void startAfresh(const std::filesystem::path& home) { setenv("KSR_HOME", home.c_str(), 1); }

bool stateIsInFiles() { return true; }

}  // namespace ksr::test
