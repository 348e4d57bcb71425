// What keeps a record of one swipe for diagnosis. It lives as long as the swipe's imager, on the pumping thread, and
// none of its failures touches the capture.
#pragma once

#include "ids/capture.h"
#include "scs/capture/capture_info.h"

namespace ksr {

class CaptureRecorder {
public:
    virtual ~CaptureRecorder() = default;

    // Each chunk, just before the imager gets it.
    virtual void onSensorData(ByteView chunk, bool last) = 0;
    virtual void onImagerEvent(const IrContextEvent& event) = 0;
    // The last call. The quality is 0 when no image was made.
    virtual void close(uint32_t quality) = 0;
};

// Null unless the application or the settings ask for a record. `info` is what the imager is made from.
inline std::unique_ptr<CaptureRecorder> idsDebugImageSetup(const CaptureJob&, const ScsCaptureInfo&) {
    return nullptr;  // TEMPORARY until there are capture files
}

}  // namespace ksr
