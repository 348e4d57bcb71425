#include "tests/support/os/isolation.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <ranges>

#include "pal/text.h"

namespace ksr::test {
namespace {

// Sets or clears the folder's immutable flag, which binds the superuser as well as the owner.
bool setImmutable(const std::filesystem::path& folder, bool immutable) {
    const int descriptor = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) return false;
    int flags = 0;
    bool done = ioctl(descriptor, FS_IOC_GETFLAGS, &flags) == 0;
    flags = immutable ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    done = done && ioctl(descriptor, FS_IOC_SETFLAGS, &flags) == 0;
    close(descriptor);
    return done;
}

bool canCreateIn(const std::filesystem::path& folder) {
    const std::filesystem::path probe = folder / "probe";
    const bool created = std::ofstream(probe).good();
    std::error_code error;
    std::filesystem::remove(probe, error);
    return created;
}

}  // namespace

void startAfresh(const std::filesystem::path& home) { setenv("KSR_HOME", home.c_str(), 1); }

bool stateIsInFiles() { return true; }

// The key is a folder of the home's settings, named in lower case (these keys need no escapes).
FrozenSettings::FrozenSettings(std::string_view key) {
    const char* home = std::getenv("KSR_HOME");
    if (!home) return;
    folder_ = std::filesystem::path(home) / "settings";
    for (const auto step : std::views::split(key, '\\')) folder_ /= palStrToLower({step.begin(), step.end()});
    std::error_code error;
    std::filesystem::create_directories(folder_, error);
    if (error) return;
    chmod(folder_.c_str(), S_IRUSR | S_IXUSR);
    if (canCreateIn(folder_)) setImmutable(folder_, true);
    holds_ = !canCreateIn(folder_);
}

FrozenSettings::~FrozenSettings() {
    if (folder_.empty()) return;
    setImmutable(folder_, false);
    chmod(folder_.c_str(), S_IRWXU);
}

}  // namespace ksr::test
