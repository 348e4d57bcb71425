// Locators: the texts that say where a database is kept, "file://<host path>" or "sensor://<device name>".
#pragma once

#include <string>

#include "pal/result.h"

namespace ksr {

// Of a locator that the library converts or composes, terminator included.
inline constexpr size_t kDssLocatorCapacity = 260;

struct DssLocator {
    enum class Kind { HostFile, Sensor };

    Kind kind;
    std::string text;
    std::string rest;  // the path or the device name

    // Case is ignored, as it is in the paths and device names of Windows.
    bool namesSamePlace(const DssLocator& other) const;
};

// PAL_STATUS_INVALID_PARAMETER for fewer than 4 characters, PAL_STATUS_BAD_LOCATOR when nothing follows a "://",
// DSS_STATUS_NO_VOLUME for an unknown scheme.
Result<DssLocator> dssLocatorParse(std::string_view text);

// Text that begins with neither scheme is a sensor's name. PAL_STATUS_INVALID_PARAMETER when its locator is too long.
Result<std::string> dssLocatorFromName(std::string_view text);

}  // namespace ksr
