#include "ksr/capture.h"

#include "client/capture.h"
#include "ksr/api/exported_sensor.h"
#include "pal/text.h"

using namespace ksr;

namespace {

PalStatus startCapture(const KsrSensor& sensor, KsrCompletionCallback callback, void* context, std::string pathPrefix) {
    if (!callback) return palFail(PAL_STATUS_NULL_ARGUMENT);
    const auto ksrCaptureCompleted = [callback, context](const Result<ImagePtr>& image) {
        callback(image.ok() ? (*image)->handle() : 0, image.status(), context);
    };
    return ksrCaptureStart(sensor, ksrCaptureCompleted, std::move(pathPrefix));
}

// One that cannot be converted counts as too long, so that its files are skipped. Without a prefix they would go to
// the usual place, which is not where the application asked for them.
std::string narrowPrefix(const KsrWideChar* pathPrefix) {
    return palWideToStr(pathPrefix).valueOr(std::string(kPathCapacity, '?'));
}

}  // namespace

PalStatus ksrSensorGetFingerprintAsyncA(KsrHandle handle, KsrCompletionCallback callback, void* context,
                                        const char* pathPrefix) {
    return exportedOnSensor(handle, [&](KsrSensor& sensor) {
        return startCapture(sensor, callback, context, pathPrefix ? pathPrefix : "");
    });
}

PalStatus ksrSensorGetFingerprintAsyncW(KsrHandle handle, KsrCompletionCallback callback, void* context,
                                        const KsrWideChar* pathPrefix) {
    return exportedOnSensor(handle, [&](KsrSensor& sensor) {
        return startCapture(sensor, callback, context, pathPrefix ? narrowPrefix(pathPrefix) : "");
    });
}

PalStatus ksrSensorAbortFingerprint(KsrHandle handle) {
    return exportedOnSensor(handle, [](KsrSensor& sensor) { return ksrSensorAbortFingerprint(sensor); });
}
