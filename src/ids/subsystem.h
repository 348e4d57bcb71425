// Image data: everything between an open sensor and a finished image. docs/capture.md follows a capture through it.
//
// Its work runs as items of its own queue on the pumping thread, as do all its completions and listeners. Any thread
// may call the functions that queue that work.
#pragma once

#include "core/owned_list.h"
#include "pal/work_item.h"

namespace ksr {

struct ImageDataClient;
struct ScsSubsystem;

enum class IdsWorkItemId : uint32_t {
    ClientOpen,
    ClientClose,
    SessionOpen,
    SessionClose,
    GetFingerprint,
    CaptureAbort,
    RawDataCapture,
};

// The system owns it. It outlives idsSubsystemDestroy, so that a call which shut-down overtakes only fails.
struct ImageDataSubsystem final : Service {
    ImageDataSubsystem(std::shared_ptr<PalEvent> wakeEvent, ScsSubsystem& sensorControl)
        : scs(sensorControl), queue(std::move(wakeEvent)) {}

    ServiceVisit run(Millis budget) override;

    ScsSubsystem& scs;  // which the system destroys after this
    WorkItemQueue queue;
    OwnedList<ImageDataClient> clients;
};

// From now on a sensor that loses its device also loses its capture.
std::shared_ptr<ImageDataSubsystem> idsSubsystemCreate(std::shared_ptr<PalEvent> wakeEvent, ScsSubsystem& scs);
// After the pump has stopped. Drops what is still queued.
void idsSubsystemDestroy(ImageDataSubsystem& subsystem);

// Whether any sensor is capturing.
bool idsServiceHasCapture(const ImageDataSubsystem& subsystem);
// Whether an unfinished item of that kind is queued.
bool idsServiceHasItem(const ImageDataSubsystem& subsystem, IdsWorkItemId id);

}  // namespace ksr
