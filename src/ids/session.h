// Clients of the image-data subsystem, and their sessions: one for each open sensor. Any thread may use them.
#pragma once

#include "ids/events.h"
#include "ids/imagers/imager.h"
#include "ids/subsystem.h"
#include "scs/capture/get_print.h"

namespace ksr {

struct ImageDataClient {
    explicit ImageDataClient(ImageDataSubsystem& owner) : subsystem(owner) {}

    ImageDataSubsystem& subsystem;
    ImageDataListeners listeners;  // hear broadcasts only
};

using ImageDataClientPtr = std::shared_ptr<ImageDataClient>;

// The open sets its plain members before anybody else has it. What belongs to one capture is in its CaptureJob.
struct ImageSession {
    ImageSession(ImageDataSubsystem& owner, ScsSensorPtr openSensor)
        : subsystem(owner), sensor(std::move(openSensor)) {}

    ImageDataSubsystem& subsystem;
    const ScsSensorPtr sensor;
    uint8_t sensorType = 0;
    ScsChipFamily family = ScsChipFamily::None;
    std::optional<ImagerOps> imager;  // none for a sensor whose module is not known
    ImageDataListeners listeners;

    // Of the reads that a capture keeps queued.
    static constexpr int32_t kUsualBufferSize = 84096;
    static constexpr int32_t kLargestBufferSize = 0xFFFFF;
    static constexpr int32_t kUsualBufferCount = 12;
    std::atomic<uint32_t> bufferSize = kUsualBufferSize;
    std::atomic<uint32_t> bufferCount = kUsualBufferCount;

    std::atomic<bool> enrolling = false;
    std::atomic<bool> closed = false;
};

using ImageSessionPtr = std::shared_ptr<ImageSession>;

void idsClientOpen(ImageDataSubsystem& subsystem, Completion<ImageDataClientPtr> done);
void idsClientClose(const ImageDataClientPtr& client, Completion<> done);
// To the listeners of every client. Pumping thread only.
void idsEventBroadcast(const ImageDataSubsystem& subsystem, const ImageDataEvent& event);

// Fails for a sensor without a type, of an unknown family (PAL_STATUS_INVALID_PARAMETER), or for which the settings
// name an imager that does not exist (PAL_STATUS_NOT_SUPPORTED).
void idsSessionOpen(ImageDataClient& client, ScsSensorPtr sensor, Completion<ImageSessionPtr> done);
// Aborts the session's capture and waits for its end, which the listeners still hear of.
void idsSessionClose(const ImageSessionPtr& session, Completion<> done);

// Until the session is closed.
PalStatus idsSessionAddListener(ImageSession& session, ImageDataListener listener);

// The pixels that an image needs room for. PAL_STATUS_INVALID_PARAMETER without an imager.
Result<uint32_t> idsSessionGetImageSize(const ImageSession& session);

// A value that is out of range leaves the old one: buffers may only be larger than usual, and fewer.
void idsSessionSetBufferSize(ImageSession& session, int32_t bytes);
void idsSessionSetBufferCount(ImageSession& session, int32_t count);

// The mode that a client's parameter stands for: itself, or for -1 the one of the settings, or of the family when the
// settings name none that exists.
Result<ScsCaptureMode> idsSessionCaptureMode(const ImageSession& session, int32_t parameter);

}  // namespace ksr
