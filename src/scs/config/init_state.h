// What initialisation, configuration and patching keep for each device.
#pragma once

#include <atomic>
#include <optional>

#include "pal/clock.h"
#include "pal/locked.h"
#include "pal/work_item.h"
#include "scs/config/config_lists.h"

namespace ksr {

struct ScsClient;
struct ScsSensor;
class ScsAwaitedCapture;
class ScsAwaitedWork;
class ScsAwaitingAsker;

enum class ScsReturnMarker {
    New,
    Back,           // after a reset or a resume
    BackAndRebind,  // and its open handles must be bound again
};

enum class ScsInitRunMode {
    Normal,
    Finishing,  // at once, and without an event: a calibration that waits for the sensor is to give up
};

// One run of initialisation. It talks to the sensor as a client of its own.
struct DeviceInitState {
    std::shared_ptr<ScsClient> client;
    std::shared_ptr<ScsSensor> sensor;
    size_t step = 0;                                       // in the family's list
    uint32_t repeats = 0;                                  // of that step
    std::shared_ptr<WorkItem> calibration;                 // queued by the run, and not finished before it
    std::shared_ptr<std::optional<PalStatus>> calibrated;  // how it ended, once it has
    std::shared_ptr<ScsAwaitingAsker> asker;               // for the steps' commands, whose replies the run awaits
    std::shared_ptr<ScsAwaitedCapture> capture;            // of the step, once its capture patch is loaded
    std::shared_ptr<ScsAwaitedWork> task;                  // of the step, while it waits for the sensor
    bool stopping = false;                                 // a sensor that was still streaming is being told to stop
    std::optional<Deadline> draining;                      // and has stopped, and may still send what it held
    bool backupRestored = false;                           // the partition table came from the settings
    bool afterTakeOwner = false;                           // and is a new owner's
};

struct ScsInitState {
    ScsReturnMarker returnMarker = ScsReturnMarker::New;
    bool initializedOnce = false;
    bool announced = false;  // clients have heard that it is attached
    bool failed = false;     // and no new run begins before that has been dealt with
    ScsInitRunMode runMode = ScsInitRunMode::Normal;
    std::optional<DeviceInitState> run;
};

struct ScsConfigState {
    Locked<ConfigSetPtr> set;
    Locked<Bytes> registerBlock;  // as the sensor reported it last
    const ScsInitEntry* initEntry = nullptr;
};

// The patch that was loaded last; all zero when there is none.
struct ScsLoadedPatch {
    uint32_t typeMask = 0;
    uint32_t key = 0;
    uint8_t version = 0;
};

struct ScsPatchState {
    ScsLoadedPatch loaded;
    bool previousWasBase = false;
    std::atomic<bool> slotsEnabled = true;
};

}  // namespace ksr
