// Waiting for a finger, by asking the sensor again and again or by listening to its interrupt pipe.
#pragma once

#include "scs/sensor.h"

namespace ksr {

// The firmware's byte, which may have other values too.
enum class ScsFingerState : uint8_t {
    Unknown = 0,
    Absent = 1,
    Touching = 2,  // always reported as Present
    Present = 3,
};

struct FingerStateRequest {
    Millis pollPeriod = 0;
    uint32_t captureMode = 0;
    bool reportFirst = true;
};

// Gets a first reading, if that was asked for, and the outcome. Runs on the pumping thread.
using ScsFingerReport = std::function<void(Result<ScsFingerState>)>;

// Queues the wait, which lets other work pass. It ends with a failure, with a finger present, or, on the interrupt
// pipe, also with a finger gone. Gives the item's sequence for palWorkItemCancel: cancel code 0 ends it with a report
// of KSR_STATUS_CANCELLED, any other code without one.
uint32_t scsSensorQueueFingerState(ScsSensor& sensor, FingerStateRequest request, ScsFingerReport report);

}  // namespace ksr
