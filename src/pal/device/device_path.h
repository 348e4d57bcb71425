// Device paths, such as \\?\usb#vid_1234&pid_0005#serial#{interface class}, and the settings keys they lead to.
#pragma once

#include <string>
#include <string_view>

#include "pal/result.h"

namespace ksr {

// Whether the path is one of this family's sensors, local ("usb") or remote ("tcp"). Ignores case.
bool palSensorPathCheck(std::string_view devicePath);

// The key of the sensor's own settings. PAL_STATUS_FAILED for a path that lacks the hardware or the instance part.
Result<std::string> palSensorGetRegistryPath(std::string_view devicePath);

// The key that the system keeps for a USB device: the parent of the one above.
Result<std::string> palSensorGetHardwareKey(std::string_view devicePath);

// Whether the device's driver service is WinUSB.
Result<bool> palWinUsbIsWinUsbService(std::string_view devicePath);

}  // namespace ksr
