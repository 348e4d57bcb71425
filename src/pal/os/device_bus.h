// The system's view of the sensors: SetupAPI and the configuration manager on Windows, the bus of ksr/native_host.h
// elsewhere. Any thread. Paths are compared without regard to case.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ksr {

// The paths of the present sensor interfaces whose device has `name` as its friendly name or its description.
std::vector<std::string> palDrvrxUsbEnumerate(std::string_view name);

// Also of a device that has just left, while the system remembers it.
std::optional<std::string> palDrvrxUsbGetFriendlyName(std::string_view devicePath);

// These say whether the system took the request. Only a present device can be restarted.
bool palDrvrxUsbRestartDevice(std::string_view devicePath);
bool palDrvrxUsbEnableDevice(std::string_view devicePath, bool enable);

// The driver key, below the system's class keys, of the PCI host controller above the sensor that has this name and
// whose path begins with `devicePath`.
std::optional<std::string> palDrvrxUsbHostControllerOf(std::string_view name, std::string_view devicePath);

}  // namespace ksr
