// Device notifications: who arrives, who leaves, who stops answering, and whether the machine runs on battery.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "pal/result.h"

namespace ksr {

struct PalContext;

enum class PnpEventKind : uint32_t {
    Arrival = 1,
    Removal = 2,
    NoSensor = 3,  // an announcement found none; it has no path
    QueryRemove = 4,
    DeviceLost = 5,  // the transport gave up on the device
};

struct PnpEvent {
    PnpEventKind kind;
    std::string devicePath;  // in lower case
    bool known = false;      // in the list of known devices; never set for what the system reports by itself
};

// Runs on the notification thread, on a transport's worker, or on the caller of palPnpRescan or palPnpNotify, and one
// at a time. It should only queue work: it must not wait for a lock whose holder may close or flush a sensor, or call
// the monitor.
using PnpCallback = std::function<void(const PnpEvent&)>;
enum class PnpSubscription : uint32_t {};

// Any thread may use a monitor. Destroying it joins the notification thread. The platform object must outlive it.
class PnpMonitor;
struct PnpMonitorCloser {
    void operator()(PnpMonitor* monitor) const;
};
using PnpMonitorPtr = std::unique_ptr<PnpMonitor, PnpMonitorCloser>;

// Notifications flow from the moment it returns. PAL_STATUS_WINDOW_CLASS_FAILED if the process has a monitor already.
Result<PnpMonitorPtr> palPnpOpen(PalContext& platform);

PnpSubscription palPnpSubscribe(PnpMonitor& monitor, PnpCallback callback);
// When it returns, the callback is not running on another thread and will not run again.
void palPnpUnsubscribe(PnpMonitor& monitor, PnpSubscription subscription);

// Tells each new subscriber, once, of the sensors that are present, of the known ones that are not, or that there is
// none. Cheap when nobody is new.
void palPnpRescan(PnpMonitor& monitor);

// Sends an event to every subscriber as if the system had reported it. The sensor count stays as it is.
void palPnpNotify(PnpMonitor& monitor, std::string_view devicePath, PnpEventKind kind);

// Arrivals and announced devices, less removals; never below 0.
uint32_t palPnpGetSensorCount(PnpMonitor& monitor);
// Does nothing while there is no subscriber.
void palPnpClearSensorCount(PnpMonitor& monitor);

// The known devices. An entry matches a path that it begins with, ignoring case. One that is not marked by the end of
// an announcement is reported as removed.
void palPnpDeviceAdd(PnpMonitor& monitor, std::string_view devicePath, uint32_t value);
void palPnpDeviceRemove(PnpMonitor& monitor, std::string_view devicePath);
Result<uint32_t> palPnpDeviceFind(PnpMonitor& monitor, std::string_view devicePath);  // or PAL_STATUS_ENTRY_NOT_FOUND
bool palPnpDeviceIsKnown(PnpMonitor& monitor, std::string_view devicePath);
void palPnpDeviceMark(PnpMonitor& monitor, std::string_view devicePath);
void palPnpDeviceClearMarks(PnpMonitor& monitor);

enum class AcLineStatus : uint8_t { Mains = 0, Battery = 1, Unknown = 255 };

// As last reported to a monitor; Battery before the first was opened.
AcLineStatus palPnpGetAcLineStatus();

}  // namespace ksr
