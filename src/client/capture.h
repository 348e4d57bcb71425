// Capturing on an open sensor. Any thread; completions run on the pumping thread, and may start the next capture.
#pragma once

#include "client/sensor.h"
#include "ids/capture.h"

namespace ksr {

// Starts a capture as the client's parameters say. Unless this fails, `done` is called exactly once: with an image
// whose handle is then the receiver's to remove, or with the reason, KSR_STATUS_CAPTURE_STOPPED after an abort.
//
// A path prefix is the application's request for debug files. Without one no picture is written, unless the settings
// ask for it.
//
// KSR_STATUS_SENSOR_NOT_READY; PAL_STATUS_ALREADY_QUEUED while the device captures; PAL_STATUS_INVALID_PARAMETER for a
// sensor that cannot capture, or a capture mode that is none.
PalStatus ksrCaptureStart(const KsrSensor& sensor, Completion<ImagePtr> done, std::string pathPrefix = {});

// Gives the sensor's queued capture, if it has one, other debug files and the parameters of another client. A file
// that the capture has begun keeps its place.
PalStatus ksrSensorRedirectCapture(const KsrSensor& sensor, const KsrClient& client, std::string pathPrefix);

// The same, waiting up to a minute. Then the capture is aborted.
Result<ImagePtr> ksrSensorGetFingerprint(const KsrSensor& sensor, std::string pathPrefix = {});

PalStatus ksrSensorGetRawData(const KsrSensor& sensor, RawDataRequest request, Completion<Bytes> done);

// When this returns the capture has completed. idsCaptureAbort is the form that does not wait.
PalStatus ksrSensorAbortFingerprint(const KsrSensor& sensor);

inline void ksrSensorSetEnrollFlag(const KsrSensor& sensor, bool enrolling) { sensor.session->enrolling = enrolling; }

// Passes an event of the sensor's session on to its callbacks.
void ksrOnImageDataEvent(const KsrSensor& sensor, const ImageDataEvent& event);

}  // namespace ksr
