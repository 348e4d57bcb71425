/*
 * Connects the client's side of capturing to the session layer. A start checks the sensor, gathers
 * the client's parameters and a new image into a job, and hands the job over with the completion.
 * The blocking form wraps that start in a wait and aborts on a time-out, while events of the
 * session travel the other way, translated for the sensor's callbacks.
 */
#include "client/capture.h"

#include "client/events.h"
#include "core/pump.h"

namespace ksr {
namespace {

constexpr Millis kBlockingCaptureTimeout = 60000;

// Runs before anything is queued, so a bad parameter is returned to the caller and `done` is not
// called.
Result<CaptureJob> ksrCapturePrepare(const KsrSensor& sensor, std::string pathPrefix) {
    CaptureJob job{.session = sensor.session, .parameters = sensor.client->parameters()};
    job.pathPrefix = std::move(pathPrefix);
    PAL_TRY_ASSIGN(const uint32_t imageSize, idsSessionGetImageSize(*job.session));
    PAL_TRY_ASSIGN(job.image, ksrImageObjectCreate(imageSize));
    PAL_TRY_ASSIGN(job.mode, idsSessionCaptureMode(*job.session, job.parameters[KSR_PARAM_CAPTURE_MODE]));

    const int32_t details = job.parameters[KSR_PARAM_IMAGE_DETAILS];
    // Other values are refused rather than taken as true.
    if (details != 0 && details != 1) return palFail(PAL_STATUS_INVALID_PARAMETER);
    if (details == 1) job.image->detail.emplace();
    return job;
}

// A plain event points into the bytes of `event` without copying them, so it must not be used
// after those are gone. Only a ready image is passed on as a handle.
KsrEvent interfaceEventOf(const ImageDataEvent& event) {
    const auto plain = [&](KsrEventId id) {
        return KsrEvent{id, event.status, static_cast<uint32_t>(event.data.size()),
                        const_cast<uint8_t*>(event.data.data())};
    };
    switch (event.code) {
        case ImageDataEventCode::SwipeRequested: return plain(KSR_EVENT_SWIPE_REQUESTED);
        case ImageDataEventCode::CaptureFailed: return plain(KSR_EVENT_CAPTURE_ERROR);
        case ImageDataEventCode::RawDataReady: return plain(KSR_EVENT_RAW_DATA_READY);
        case ImageDataEventCode::FingerDown: return plain(KSR_EVENT_FINGER_DOWN);
        case ImageDataEventCode::FingerUp: return plain(KSR_EVENT_FINGER_UP);
        case ImageDataEventCode::ImageReady: break;
    }
    return ksrEventWithHandle(KSR_EVENT_IMAGE_READY, event.status, event.image);
}

}  // namespace

PalStatus ksrCaptureStart(const KsrSensor& sensor, Completion<ImagePtr> done, std::string pathPrefix) {
    if (sensor.closing) return palFail(KSR_STATUS_CLOSING);
    PAL_TRY(ksrSensorCheckReady(sensor));
    PAL_TRY_ASSIGN(CaptureJob job, ksrCapturePrepare(sensor, std::move(pathPrefix)));
    return idsGetFingerprint(std::move(job), std::move(done));
}

PalStatus ksrSensorRedirectCapture(const KsrSensor& sensor, const KsrClient& client, std::string pathPrefix) {
    return idsCaptureRedirect(*sensor.session, std::move(pathPrefix), client.parameters());
}

Result<ImagePtr> ksrSensorGetFingerprint(const KsrSensor& sensor, std::string pathPrefix) {
    KsrSyncCall<ImagePtr> call;
    // An image that comes after the wait has ended has no receiver left to remove its handle, so
    // it is removed here.
    const auto dropLateImage = [](const ImagePtr& image) { ksrSafeRemoveObject(*image); };
    PAL_TRY(ksrCaptureStart(sensor, call.completion(dropLateImage), std::move(pathPrefix)));
    Result<ImagePtr> image = call.wait(kBlockingCaptureTimeout, ksrPumpFor(sensor.system()));
    // The abort waits in its turn; if it fails, the caller still gets the result of the wait.
    if (call.timedOut()) palTolerate(ksrSensorAbortFingerprint(sensor));
    return image;
}

PalStatus ksrSensorGetRawData(const KsrSensor& sensor, RawDataRequest request, Completion<Bytes> done) {
    PAL_TRY(ksrSensorCheckReady(sensor));
    return idsRawDataCapture(sensor.session, std::move(request), std::move(done));
}

// The abort call itself reports nothing, so the start counts as a success and the outcome comes
// through the completion.
PalStatus ksrSensorAbortFingerprint(const KsrSensor& sensor) {
    return ksrCallAndWait(sensor.system(), kSensorCallTimeout, [&](Completion<> done) {
        idsCaptureAbort(sensor.session, std::move(done));
        return PAL_STATUS_SUCCESS;
    });
}

void ksrOnImageDataEvent(const KsrSensor& sensor, const ImageDataEvent& event) {
    ksrEventDispatch(sensor, interfaceEventOf(event));
}

}  // namespace ksr
