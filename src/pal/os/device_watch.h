// What the system says of devices and power: through a hidden window with a thread of its own on Windows, on the
// host's threads elsewhere.
#pragma once

#include <memory>
#include <string_view>

#include "pal/result.h"

namespace ksr {

// Called one at a time.
class DeviceListener {
public:
    virtual void interfaceArrived(std::string_view devicePath) = 0;
    virtual void interfaceRemoved(std::string_view devicePath) = 0;
    virtual void removalRequested(void* fileHandle) = 0;
    virtual void deviceLost(std::string_view devicePath) = 0;
    // 1 mains, 0 battery, 255 unknown. Also called once at the start.
    virtual void acLineChanged(uint8_t status) = 0;

protected:
    ~DeviceListener() = default;
};

// The listener is called from the start of the watch until its destructor returns.
class DeviceWatch {
public:
    // One at a time in a process: a second fails with PAL_STATUS_WINDOW_CLASS_FAILED.
    static Result<std::unique_ptr<DeviceWatch>> start(DeviceListener& listener);
    virtual ~DeviceWatch() = default;
};

// Tells the listener, if there is one, and returns when it has heard. Any thread.
void palReportDeviceLost(std::string_view devicePath);

}  // namespace ksr
