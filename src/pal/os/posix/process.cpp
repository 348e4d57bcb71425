#include "pal/os/process.h"

#include <unistd.h>

namespace ksr {
namespace {

std::filesystem::path folderOf(uint32_t processId) { return "/proc/" + std::to_string(processId); }

}  // namespace

uint32_t palProcessCurrentId() { return static_cast<uint32_t>(getpid()); }

bool palProcessExists(uint32_t processId) { return access(folderOf(processId).c_str(), F_OK) == 0; }

Result<std::filesystem::path> palProcessGetImagePath(uint32_t processId) {
    std::error_code error;
    std::filesystem::path path = read_symlink(folderOf(processId) / "exe", error);
    if (error) return palFail(PAL_STATUS_OS_ERROR);
    return path;
}

Result<std::filesystem::path> palServiceGetBinaryPath(const std::string&) { return palFail(PAL_STATUS_OS_ERROR); }

bool palProcessIsService(uint32_t) { return false; }

}  // namespace ksr
