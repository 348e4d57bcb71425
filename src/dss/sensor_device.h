// The database area of a sensor's flash as a volume's block device.
#pragma once

#include "dss/fss/block_device.h"
#include "scs/sensor.h"

namespace ksr {

// What must be the same for a device to hold the same database: another unit may come back under a sensor's name, and
// a change of owner moves the area.
struct DssSensorIdentity {
    ScsSensorIdentity unit;
    ScsSecurityMode securityMode;

    bool operator==(const DssSensorIdentity&) const = default;
};

// Lets sensor control tell where a volume lies in a flash that does not say. Any thread, any number of times.
void dssRecogniseSensorVolumes();

// Whether the database area of the sensor's flash holds a volume: one of its blocks begins with a volume's block
// header. It reads a page of each block, and writes nothing, whatever it finds.
Result<bool> dssSensorHoldsVolume(ScsSensor& sensor);

// Any thread.
DssSensorIdentity dssIdentityOf(const SensorDevice& device);

// Keeps the area open until it is closed or destroyed. When the handle has been bound to a device that came back, it
// opens the area there, unless that has another identity: PAL_STATUS_SENSOR_NOT_FOUND.
Result<std::unique_ptr<FssBlockDevice>> fssOpenSensorDevice(ScsSensorPtr sensor);

}  // namespace ksr
