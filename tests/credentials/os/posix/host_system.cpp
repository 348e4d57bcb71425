#include "tests/credentials/os/host_system.h"

#include <cstdlib>

namespace ksr::test {

bool startPython(const std::string& script) { return std::system(("python3 " + script + " &").c_str()) == 0; }

bool prepareForLoopback(const std::string&) { return setenv("no_proxy", "*", 1) == 0; }

}  // namespace ksr::test
