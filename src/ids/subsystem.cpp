#include "ids/subsystem.h"

#include "ids/capture.h"
#include "ids/capture_item.h"
#include "scs/device/identity.h"
#include "scs/sensor_info.h"
#include "scs/subsystem.h"

namespace ksr {
namespace {

// The capture is aborted as the application would abort it, which asks a USB sensor's capture to stop. By
// now the handle has lost its device and the device's reads have failed, so the capture ends with the sensor's loss
// wherever it still has to talk to it (STOP_PRINT), and with 501 only where it had nothing left to say. The abort
// leaves the capture of any other kind of sensor alone, but a removal must not: reads that were held back when the
// sensor went may never come back, so that capture is stopped with the sensor's loss.
void idsSubsystemOnSensorRemoved(ImageDataSubsystem& subsystem, const ScsSensor& sensor) {
    const auto usesSensor = [&](const CaptureItem& capture) { return capture.session().sensor.get() == &sensor; };
    const CaptureItemPtr capture = idsFindCapture(subsystem, usesSensor);
    if (!capture) return;
    if (scsSensorGetInterfaceType(sensor) == kUsbInterfaceType) return idsCaptureAbort(capture->sessionPtr(), {});
    capture->requestStop(KSR_STATUS_SENSOR_NOT_OPEN);
}

}  // namespace

// A capture judges the deadlines of its commands and reads in this visit, which the pump's rotation can bring before
// sensor control's. So what the transport ended while the pump was away is taken in first: a pump that comes late must
// not let a time-out beat a reply, or a failure, that came in time.
ServiceVisit ImageDataSubsystem::run(Millis budget) {
    const bool tookIn = !queue.empty() && scsServiceTakeInTransfers(scs);
    ServiceVisit visit = palWorkItemRunEach(queue, budget);
    visit.busy |= tookIn;
    return visit;
}

std::shared_ptr<ImageDataSubsystem> idsSubsystemCreate(std::shared_ptr<PalEvent> wakeEvent, ScsSubsystem& scs) {
    const auto subsystem = std::make_shared<ImageDataSubsystem>(std::move(wakeEvent), scs);
    scsSubsystemAddSensorRemovedCallback(scs, [weak = std::weak_ptr(subsystem)](ScsSensor& sensor) {
        if (const auto alive = weak.lock()) idsSubsystemOnSensorRemoved(*alive, sensor);
    });
    return subsystem;
}

void idsSubsystemDestroy(ImageDataSubsystem& subsystem) {
    subsystem.queue.close();
    subsystem.clients.abandon();
}

bool idsServiceHasCapture(const ImageDataSubsystem& subsystem) {
    return idsFindCapture(subsystem, [](const CaptureItem&) { return true; }) != nullptr;
}

bool idsServiceHasItem(const ImageDataSubsystem& subsystem, IdsWorkItemId id) {
    return subsystem.queue.find([id](const WorkItem& item) { return item.is(id); }) != nullptr;
}

}  // namespace ksr
