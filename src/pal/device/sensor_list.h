// The open sensors of a platform object.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "pal/result.h"

namespace ksr {

struct SensorRecord;

// Any thread. Each SensorRecord enters and leaves by itself.
class SensorList {
public:
    ~SensorList();

    void add(const SensorRecord& sensor);
    void remove(const SensorRecord& sensor);

    // The path of the sensor whose transport has that file handle, or PAL_STATUS_SENSOR_NOT_FOUND. A path, because
    // the record may be closed the next moment.
    Result<std::string> findByHandle(const void* fileHandle) const;

private:
    mutable std::mutex mutex_;
    std::vector<const SensorRecord*> sensors_;
};

}  // namespace ksr
