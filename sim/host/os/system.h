// What the operating system does for a host: it lists the device, announces it, and carries the ends of transfers.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "sim/host/os/library_entries.h"

namespace ksr::sim {

// Transfers may begin and end on any thread. The other calls are made one at a time.
class System {
public:
    // Gets what the library asks to be done with the device, on the library's thread.
    using ChangeHandler = std::function<void(KsrDeviceChange)>;

    static std::unique_ptr<System> create(const LibraryEntries& library, ChangeHandler onChange);

    // Forgets every device that it has listed.
    virtual ~System() = default;

    // `instanceId` is usb\vid_...&pid_...\serial. These three return when the library has heard.
    virtual void arrive(const std::string& instanceId, const std::string& path, const std::string& friendlyName) = 0;
    virtual void remove(const std::string& path) = 0;
    virtual void setOnBattery(bool onBattery) = 0;

    virtual void beginTransfer(KsrOverlapped* overlapped) = 0;
    virtual void completeTransfer(KsrOverlapped* overlapped, uint32_t status, uint32_t length) = 0;
};

}  // namespace ksr::sim
