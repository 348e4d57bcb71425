#include "pal/device/device_path.h"

#include "pal/installation.h"
#include "pal/settings.h"
#include "pal/text.h"

namespace ksr {
namespace {

constexpr size_t kShortestPath = 31;
constexpr size_t kIdentityOffset = 8;  // behind the prefix, the bus name and one separator

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// Takes the text before the next separator off `rest`, and the separator too.
std::string takePart(std::string_view& rest) {
    const std::string part(rest.substr(0, rest.find_first_of(R"(#\)")));
    rest.remove_prefix(std::min(part.size() + 1, rest.size()));
    return part;
}

}  // namespace

bool palSensorPathCheck(std::string_view devicePath) {
    const std::string path = palStrToLower(devicePath);
    const bool ours = path.size() >= kShortestPath &&
                      (path.starts_with(R"(\\?\usb)") || path.starts_with(R"(\\?\tcp)")) &&
                      path.substr(kIdentityOffset).starts_with(palFormat("vid_%04x&pid_", kSensorVendorId));
    if (!ours) palTrace(PAL_TRACE_LEVEL_WARNING);
    return ours;
}

Result<std::string> palSensorGetHardwareKey(std::string_view devicePath) {
    const std::string path = palStrToLower(devicePath);
    if (!contains(path, "usb") || !contains(path, "vid")) return palFail(PAL_STATUS_FAILED);
    std::string_view rest = std::string_view(path).substr(path.find("vid"));
    const std::string hardware = takePart(rest);
    const std::string instance = takePart(rest);
    if (instance.empty()) return palFail(PAL_STATUS_FAILED);
    return R"(SYSTEM\CurrentControlSet\Enum\USB\)" + hardware + '\\' + instance;
}

Result<std::string> palSensorGetRegistryPath(std::string_view devicePath) {
    const std::string path = palStrToLower(devicePath);
    if (!contains(path, "usb") && contains(path, "tcp")) return std::string(kRootKey) + R"(\RemoteSensor\)" + path;
    PAL_TRY_ASSIGN(const std::string key, palSensorGetHardwareKey(path));
    return key + R"(\Device Parameters)";
}

Result<bool> palWinUsbIsWinUsbService(std::string_view devicePath) {
    PAL_TRY_ASSIGN(const std::string key, palSensorGetHardwareKey(devicePath));
    return palRegReadString(key, "Service").starts_with("WinUSB");
}

}  // namespace ksr
