// The part of the sandbox that depends on the system.
#pragma once

#include <filesystem>

namespace ksr::test {

// Leaves the library without settings. Where it keeps them in files, that is now in `home`.
void startAfresh(const std::filesystem::path& home);

// Whether settings, logs and the machine's identity are files in that folder.
bool stateIsInFiles();

}  // namespace ksr::test
