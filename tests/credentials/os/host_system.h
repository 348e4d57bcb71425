// What the stand-in service needs of the system.
#pragma once

#include <string>

namespace ksr::test {

// Starts a script in the current directory, and does not wait. Under Wine it runs outside, on the real system.
bool startPython(const std::string& script);

// Prepares this process for HTTPS to a server on loopback that shows the certificate in that PEM text. Windows has no
// trust anchors for one request, so there it becomes a root of the user, whose registry goes with the test.
bool prepareForLoopback(const std::string& certificate);

}  // namespace ksr::test
