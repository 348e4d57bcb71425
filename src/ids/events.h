// The events with which a capture tells how it goes, and those who listen to them.
#pragma once

#include <functional>

#include "core/image.h"
#include "core/owned_list.h"

namespace ksr {

enum class ImageDataEventCode : uint32_t {
    SwipeRequested = 204,  // once for each capture, however often it starts again
    ImageReady = 205,
    CaptureFailed = 206,
    RawDataReady = 207,
    FingerDown = 208,
    FingerUp = 210,  // follows every FingerDown
};

// Valid during its delivery.
struct ImageDataEvent {
    ImageDataEventCode code;
    PalStatus status = PAL_STATUS_SUCCESS;
    KsrHandle image = 0;
    ByteView data = {};
};

// Called on the pumping thread. It owns what it uses: a call that is under way may outlast its removal.
using ImageDataListener = std::function<void(const ImageDataEvent&)>;
using ImageDataListeners = OwnedList<ImageDataListener>;

// In the order of their registration.
inline void idsEventPost(const ImageDataListeners& listeners, const ImageDataEvent& event) {
    for (const auto& listener : listeners.snapshot()) (*listener)(event);
}

}  // namespace ksr
