// A capture as a capture file: its set-up going in, and the whole of it coming back out and into an image. Any thread.
#pragma once

#include "core/image.h"
#include "fcl/reader.h"
#include "fcl/writer.h"
#include "scs/capture/capture_info.h"

namespace ksr {

struct RecordedCapture {
    ScsCaptureInfo info;
    uint32_t swipeDirection = 0;
    Bytes data = {};            // as the sensor sent it, deciphered
    uint32_t storedLength = 0;  // how much of it, at its front, came from the capture store
};

// Every item, the sensor data last, so that more can be appended.
PalStatus idsFileWriteCaptureHeader(const RecordedCapture& capture, CaptureFileWriter& writer);

// What the file lacks is left empty, or at its usual value. FCL_STATUS_MALFORMED for a stored length beyond the data;
// calibration results that do not decode fail as they do there.
Result<RecordedCapture> idsFileReadCaptureHeader(const CaptureFile& file);

// Makes the image again. Of the two baselines it prefers the fresh one, which a live capture keeps in reserve.
Result<ImagePtr> idsFileReplayImage(const RecordedCapture& capture);
Result<ImagePtr> idsFileReconstructFromFile(std::string_view name);

}  // namespace ksr
