#include "ids/subsystem.h"

#include "ids/capture_item.h"

namespace ksr {
namespace {

void idsSubsystemOnSensorRemoved(ImageDataSubsystem& subsystem, const ScsSensor& sensor) {
    const auto usesSensor = [&](const CaptureItem& capture) { return capture.session().sensor.get() == &sensor; };
    if (const CaptureItemPtr capture = idsFindCapture(subsystem, usesSensor)) {
        capture->requestStop(KSR_STATUS_SENSOR_NOT_OPEN);
    }
}

}  // namespace

std::shared_ptr<ImageDataSubsystem> idsSubsystemCreate(std::shared_ptr<PalEvent> wakeEvent, ScsSubsystem& scs) {
    const auto subsystem = std::make_shared<ImageDataSubsystem>(std::move(wakeEvent));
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
