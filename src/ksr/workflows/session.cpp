#include "ksr/workflows/session.h"

#include "client/capture.h"
#include "ksr/workflows/capture_step.h"
#include "scs/led/led.h"

namespace ksr {

void WorkflowSession::showLed(uint32_t event) const { palTolerate(scsLedSetEvent(*sensor.scs, event)); }

Result<ImagePtr> WorkflowSession::takeSwipe(KsrExEventId announcement) const {
    report(announcement);
    PAL_TRY_ASSIGN(ImagePtr image, ksrExCaptureImage(*this));
    reportImage(*image);
    return image;
}

void WorkflowSession::reportImage(const KsrImage& image) const {
    const bool wanted = sensor.client->parameter(KSR_PARAM_PROGRESS_IMAGES) == 1;
    const ImagePtr copy = wanted ? ksrImageCopy(image).valueOr(nullptr) : nullptr;
    if (!copy || !ksrSafeAddObject(copy).ok()) return report(KSR_EX_EVENT_IMAGE);
    report(KSR_EX_EVENT_IMAGE, PAL_STATUS_SUCCESS, copy->handle());
    ksrSafeRemoveObject(*copy);
}

PalStatus ksrCancelExOperation(KsrSensor& sensor) {
    ++sensor.cancellations;
    return ksrSensorAbortFingerprint(sensor);
}

}  // namespace ksr
