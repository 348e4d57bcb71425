// The part of the sandbox that depends on the system.
#pragma once

#include <filesystem>
#include <string_view>

namespace ksr::test {

// Leaves the library without settings. Where it keeps them in files, that is now in `home`.
void startAfresh(const std::filesystem::path& home);

// Whether settings, logs and the machine's identity are files in that folder.
bool stateIsInFiles();

// While it lives, the settings under that key can be read and not written, as on a full disk or under a key that the
// caller may only read. holds() is false where this system cannot do that to itself.
class FrozenSettings {
public:
    explicit FrozenSettings(std::string_view key);
    ~FrozenSettings();
    FrozenSettings(const FrozenSettings&) = delete;
    FrozenSettings& operator=(const FrozenSettings&) = delete;

    bool holds() const { return holds_; }

private:
    std::filesystem::path folder_;
    bool holds_ = false;
};

}  // namespace ksr::test
