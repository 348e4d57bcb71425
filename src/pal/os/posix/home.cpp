#include "pal/os/posix/home.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>

namespace ksr {
namespace {

std::filesystem::path pathIn(const char* variable) {
    const char* const value = secure_getenv(variable);
    return value ? value : "";
}

}  // namespace

std::filesystem::path osHome() {
    if (auto home = pathIn("KSR_HOME"); !home.empty()) return home;
    if (auto state = pathIn("XDG_STATE_HOME"); !state.empty()) return state / "kestrune";
    if (auto user = pathIn("HOME"); !user.empty()) return user / ".local/state/kestrune";
    return "/var/lib/kestrune";
}

bool osMakePrivateFolder(const std::filesystem::path& folder) {
    std::filesystem::path reached;
    for (const auto& step : folder) mkdir((reached /= step).c_str(), S_IRWXU);
    std::error_code error;
    return is_directory(folder, error);
}

bool Descriptor::writeAll(ByteView data) const {
    while (!data.empty()) {
        const ssize_t written = write(descriptor_, data.data(), data.size());
        if (written < 0 && errno != EINTR) return false;
        if (written > 0) data = data.subspan(static_cast<size_t>(written));
    }
    return true;
}

int osOpenPrivateFile(const std::filesystem::path& path, int flags) {
    return open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | flags, S_IRUSR | S_IWUSR);
}

}  // namespace ksr
