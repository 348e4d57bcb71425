// Starting and aborting captures, from any thread. A device serves one at a time: a second is refused with
// PAL_STATUS_ALREADY_QUEUED, and changes nothing. The completion of a capture that was queued comes exactly once, and
// may start the next.
#pragma once

#include "core/client_parameters.h"
#include "ids/session.h"

namespace ksr {

// All that belongs to one fingerprint capture.
struct CaptureJob {
    ImageSessionPtr session;
    ImagePtr image;  // to be filled; it has room for idsSessionGetImageSize pixels
    ScsCaptureMode mode = ScsCaptureMode::FingerDetect;
    ClientParameters parameters = kDefaultClientParameters;
    std::string pathPrefix = {};  // of the debug files that the application asked for
    ConfigSetPtr config = {};     // null: the sensor's own
};

// The image comes with a handle, which is the receiver's to remove. KSR_STATUS_CAPTURE_STOPPED after an abort.
PalStatus idsGetFingerprint(CaptureJob job, Completion<ImagePtr> done);

// Gives the session's fingerprint capture, if there is one, other debug files and parameters.
PalStatus idsCaptureRedirect(const ImageSession& session, std::string pathPrefix, const ClientParameters& parameters);

// Lines as the sensor sends them, with no finger detection.
struct RawDataRequest {
    ScsGetPrintParams print;  // its mode does not count
    // Either one read of that many bytes, which the completion and the RawDataReady event get,
    uint32_t length = 0;
    // or, with neither a length nor a line count, one chunk after the other until this returns true.
    std::function<bool(ByteView)> onChunk = {};
};

// KSR_STATUS_CANCELLED after an abort.
PalStatus idsRawDataCapture(const ImageSessionPtr& session, RawDataRequest request, Completion<Bytes> done);

// Has the session's capture stop at its next step, and completes after that capture has. `done` may be empty.
void idsCaptureAbort(const ImageSessionPtr& session, Completion<> done);

}  // namespace ksr
