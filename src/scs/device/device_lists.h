// Where each device is in its life. Pumping thread only.
#pragma once

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

namespace ksr {

struct SensorDevice;
using SensorDevicePtr = std::shared_ptr<SensorDevice>;

enum class ScsDeviceList {
    None,       // being made, or given up
    Attached,   // being initialised
    Active,     // ready
    Retry,      // failed, and restarted every five seconds
    Removed,    // gone, and kept for two seconds in case it was only reset
    Suspended,  // closed for a system suspend, and kept for its return
};

// The lists own the devices. Each device knows the list that it is in.
class ScsDeviceLists {
public:
    // To the end of a list, from wherever it is. ScsDeviceList::None takes it out of all.
    void move(SensorDevice& device, ScsDeviceList list);

    // A copy, in order, so that a visit may move devices.
    std::vector<SensorDevicePtr> in(std::initializer_list<ScsDeviceList> lists) const;
    // The first device in those lists whose path `name` begins with, ignoring case, or null.
    SensorDevicePtr find(std::string_view name, std::initializer_list<ScsDeviceList> lists) const;

private:
    std::vector<SensorDevicePtr> devices_;
};

}  // namespace ksr
