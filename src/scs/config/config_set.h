// A configuration set: the parameters and the script with which a sensor captures. Plain values.
#pragma once

#include <memory>

#include "pal/bytes.h"

namespace ksr {

// In a selector: fits every device.
inline constexpr uint32_t kAny = 0xFFFF;

// Which firmware a row of a built-in table is for.
struct ScsFirmwareSelector {
    uint32_t major = kAny;
    uint32_t minor = kAny;
    uint32_t build = kAny;
    uint32_t patchLevel = kAny;
};

inline constexpr uint32_t kPlainDeviceMode = 1;
inline constexpr uint32_t kSecureDeviceMode = 2;

struct ScsConfigParams {
    ScsFirmwareSelector firmware;
    uint32_t flexId = kAny;  // 0: for a device whose FlexId is not known yet
    uint32_t soClock = kAny;
    uint32_t swipeSpeed = kAny;
    uint32_t lineTime = 0;  // us
    uint32_t lineSize = 0;  // bytes, with the line's header
    uint32_t modeMask = 0;  // the device modes that it serves; 0 counts as plain
    uint32_t bitDepth = 0;
    std::array<uint32_t, 2> imagerWords{};
};

struct SensorConfigSet {
    ScsConfigParams params;
    Bytes script;  // records; see flex/record_stream.h
};

// A set is shared and never changed: to change one, copy it. Null stands for the device's defaults.
using ConfigSetPtr = std::shared_ptr<const SensorConfigSet>;

// The set at another depth: 8-bit sets can be packed into fewer bits, the others stay as they are.
SensorConfigSet scsSorvixConfigSetBitDepth(SensorConfigSet set, uint32_t bitDepth);

}  // namespace ksr
