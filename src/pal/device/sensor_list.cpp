#include "pal/device/sensor_list.h"

#include "pal/device/driver_x.h"
#include "pal/device/sensor.h"

namespace ksr {

SensorList::~SensorList() {
    if (!sensors_.empty()) palTrace(PAL_TRACE_LEVEL_WARNING);
}

void SensorList::add(const SensorRecord& sensor) {
    const std::lock_guard lock(mutex_);
    sensors_.push_back(&sensor);
}

void SensorList::remove(const SensorRecord& sensor) {
    const std::lock_guard lock(mutex_);
    std::erase(sensors_, &sensor);
}

Result<std::string> SensorList::findByHandle(const void* fileHandle) const {
    const std::lock_guard lock(mutex_);
    for (const SensorRecord* sensor : sensors_) {
        if (sensor->transport->usb().fileHandle() == fileHandle) return sensor->devicePath;
    }
    return PAL_STATUS_SENSOR_NOT_FOUND;
}

}  // namespace ksr
