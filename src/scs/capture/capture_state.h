// What the capture commands keep for each device.
#pragma once

#include <atomic>
#include <functional>

#include "flex/baseline.h"
#include "flex/capture_params.h"
#include "scs/capture/fp_digest.h"

namespace ksr {

// The sensor enciphers a capture with AES-CBC, under the start of the first and from the start of the second.
struct ScsCaptureNonces {
    SecretArray<32> key;
    SecretArray<32> iv;
};

// See scs/capture/capture_store.h.
struct ScsCaptureStore {
    bool active = false;
    size_t lineSize = 0;
    Bytes head;               // what the stream began with, in the clear
    Bytes trailer;            // the last line that has come
    ScsCaptureNonces nonces;  // of the part in the flash ring
};

struct ScsCaptureState {
    // From an open-ended GET_PRINT until reading stops. Only STOP_PRINT and GET_FINGER_STATUS are sent meanwhile.
    std::atomic<bool> locked = false;
    std::atomic<uint32_t> lastLineSize = 0;  // of the last GET_PRINT that was sent
    // The number of the last capture that may have taken someone's finger; 0 when there was none since the transport
    // opened. See scsSensorGetLastCapture.
    std::atomic<uint64_t> lastCapture = 0;
    // The device came back from a suspend, and its interrupt pipe may hold the touch that woke the machine.
    std::atomic<bool> freshAttach = false;

    // Set while a capture is enciphered: turns each completed read into plain data, in place.
    std::function<PalStatus(ByteSpan)> decrypt;
    ScsCaptureNonces nonces;
    ScsFpDigest digest;

    ScsCaptureParams params;
    ScsBaselineSet baselines;
    ScsCaptureStore store;

    // The transport was opened or closed, so whatever was being captured is over.
    void abandon() {
        locked = false;
        lastCapture = 0;
        decrypt = nullptr;
        nonces = {};
        digest.forget();
        store = {};
    }
};

}  // namespace ksr
