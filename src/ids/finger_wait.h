// A capture's wait for a finger, which goes on until it is destroyed. Pumping thread only.
#pragma once

#include <deque>

#include "scs/capture/get_print.h"
#include "scs/finger_state.h"

namespace ksr {

class FingerWait {
public:
    FingerWait(ScsSensor& sensor, ScsCaptureMode mode);
    FingerWait(const FingerWait&) = delete;
    ~FingerWait();

    // The oldest reading that was not taken yet. The service is woken for each.
    std::optional<Result<ScsFingerState>> takeReport();

private:
    using Reports = std::deque<Result<ScsFingerState>>;

    void queueFingerState();

    ScsSensor& sensor_;
    const FingerStateRequest request_;
    const std::shared_ptr<Reports> reports_ = std::make_shared<Reports>();
    uint32_t sequence_ = 0;
};

}  // namespace ksr
