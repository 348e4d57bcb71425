// The files that a capture can leave for diagnosis: a capture file, its decoded lines and its image as bitmaps.
// Each shows a fingerprint in the clear, so none is written unless the application or the settings ask for it.
// Pumping thread only, and no failure here touches the capture.
#pragma once

#include "fcl/writer.h"
#include "ids/capture.h"
#include "ids/raw_dump.h"
#include "scs/capture/capture_info.h"

namespace ksr {

// Records one swipe, and lives as long as its imager. The next swipe's files replace these.
class CaptureRecorder {
public:
    // `info` is what the imager is made from.
    CaptureRecorder(const CaptureJob& job, const ScsCaptureInfo& info);

    // Each chunk, just before the imager gets it.
    void onSensorData(ByteView chunk, bool last);
    void onImagerEvent(const IrContextEvent& event);
    // The last call. The quality is 0 when no image was made.
    void close(uint32_t quality);

private:
    PalStatus createCaptureFile(const ScsCaptureInfo& info);
    PalStatus openRawDump(uint32_t flexId);
    PalStatus closeCaptureFile(uint32_t quality);

    std::string prefix_;
    std::optional<CaptureFileWriter> captureFile_;
    std::optional<RawDump> rawDump_;
};

// Saves the job's finished image, if that is asked for.
void idsDebugImageSave(const CaptureJob& job);

}  // namespace ksr
