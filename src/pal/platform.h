// The platform object, which sensor control makes first and destroys last, and the start-up hook.
#pragma once

#include <memory>

#include "pal/device/sensor_list.h"
#include "pal/result.h"

namespace ksr {

// While one exists, the event log is open and the cryptographic context stands. It must outlive its sensors.
struct PalContext {
    PalContext(const PalContext&) = delete;
    ~PalContext();

    SensorList sensors;

private:
    friend Result<std::unique_ptr<PalContext>> palInit();
    PalContext();

    bool holdsCrypto_ = false;
};

Result<std::unique_ptr<PalContext>> palInit();
inline void palUninit(std::unique_ptr<PalContext>) {}

// A check that start-up runs, and which fails it with anything but 0. Null removes it. Any thread.
using StartupHook = int (*)();
void palStartupHookSet(StartupHook hook);
int palStartupHookRun();

}  // namespace ksr
