// Devices coming and going: notifications, failures and their retries, and the system's suspend and resume.
#pragma once

#include "scs/sensor.h"

namespace ksr {

// Subscribes to the device notifications, which from then on become work items.
void scsServiceWatchDevices(ScsSubsystem& subsystem);

// Hands an action (a PnpEventKind, 1 to 5) to the monitor, which treats it like a real notification.
PalStatus scsSensorSimulatePnpAction(ScsSubsystem& subsystem, std::string_view devicePath, uint32_t action);

// Has a device that stopped answering closed and restarted, ahead of all queued work. `delayed` puts the first restart
// off by another five seconds.
void scsServiceReportMalfunction(ScsSubsystem& subsystem, std::string_view devicePath, bool delayed = false);
PalStatus scsSensorReportMalfunction(ScsSensor& sensor, bool delayed);

// Has the device initialised again, its handles staying bound: after it was woken from selective suspend.
PalStatus scsSensorReinitialize(ScsSensor& sensor, ScsReinitReason reason);

// Enables or disables the device in the operating system.
PalStatus scsDeviceRestartByPath(std::string_view devicePath, bool enable);

// A system suspend is these three, in this order. From the first until the resume, notifications are ignored.
void scsSubsystemPrepareForSuspend(ScsSubsystem& subsystem);
PalStatus scsSubsystemRememberDevicesForResume(ScsSubsystem& subsystem);
void scsSubsystemQueuePrepareForSuspend(ScsSubsystem& subsystem, Completion<> completion);  // detaches, unannounced
PalStatus scsSubsystemRunPrepareForSuspend(ScsSubsystem& subsystem);                        // the same, and waits

void scsSubsystemPrepareForResume(ScsSubsystem& subsystem);

// Override the "enableESDRecovery" and "enableResetRecovery" settings for every device, present and to come.
PalStatus scsSubsystemDisableEsdRecovery(ScsSubsystem& subsystem, bool disable);
PalStatus scsSubsystemDisableResetRecovery(ScsSubsystem& subsystem, bool disable);

// The service step's visits, on the pumping thread. The first looks whether the sensor has announced itself anew. The
// second restarts or gives up the failed and removed devices whose time has come, and tells how soon to come again.
void scsServiceProcessEvents(SensorDevice& device);
Millis scsServiceKeepHouse(ScsSubsystem& subsystem);

}  // namespace ksr
