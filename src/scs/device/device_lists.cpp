#include "scs/device/device_lists.h"

#include "pal/text.h"
#include "scs/device/sensor_device.h"

namespace ksr {

void ScsDeviceLists::move(SensorDevice& device, ScsDeviceList list) {
    const SensorDevicePtr moved = device.shared_from_this();
    std::erase(devices_, moved);
    if (list != ScsDeviceList::None) devices_.push_back(moved);
    device.list = list;
}

std::vector<SensorDevicePtr> ScsDeviceLists::in(std::initializer_list<ScsDeviceList> lists) const {
    std::vector<SensorDevicePtr> members;
    for (const ScsDeviceList list : lists) {
        for (const SensorDevicePtr& device : devices_) {
            if (device->list == list) members.push_back(device);
        }
    }
    return members;
}

SensorDevicePtr ScsDeviceLists::find(std::string_view name, std::initializer_list<ScsDeviceList> lists) const {
    for (const SensorDevicePtr& device : in(lists)) {
        if (palStrIStartsWith(name, device->path)) return device;
    }
    return nullptr;
}

}  // namespace ksr
