// What the capture commands keep for each device.
#pragma once

#include <atomic>
#include <functional>

#include "pal/bytes.h"
#include "pal/result.h"

namespace ksr {

struct ScsCaptureState {
    // From an open-ended GET_PRINT until reading stops. Only STOP_PRINT and GET_FINGER_STATUS are sent meanwhile.
    std::atomic<bool> locked = false;
    std::atomic<uint32_t> lastLineSize = 0;  // of the last GET_PRINT that was sent
    // The device came back from a suspend, and its interrupt pipe may hold the touch that woke the machine.
    std::atomic<bool> freshAttach = false;
    // Set while a capture is enciphered: turns each completed read into plain data, in place.
    std::function<PalStatus(ByteSpan)> decrypt;

    // The transport was opened or closed, so whatever was being captured is over.
    void abandon() {
        locked = false;
        decrypt = nullptr;
    }
};

}  // namespace ksr
