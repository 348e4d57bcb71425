// What the host's thread has been asked to do, and when.
#pragma once

#include <deque>
#include <mutex>
#include <optional>

#include "pal/event.h"
#include "sim/host/usb_device.h"

namespace ksr::sim {

enum class PortChange { Reenumerate, Unplug, Disable, Enable };

// Any thread may use it under any lock, for its own is the innermost.
class Agenda final : public UsbPort {
public:
    void dataReady(Millis delay = 0) override;
    void reenumerate(Millis delay = 0) override;
    void request(PortChange change);

    std::optional<PortChange> takeDueChange();
    void cancelChanges();

    // Returns when something is due, or after `longest`.
    void wait(Millis longest);

private:
    void schedule(std::optional<Deadline>& slot, Millis delay);

    std::mutex mutex_;
    std::optional<Deadline> data_;
    std::optional<Deadline> reenumeration_;
    std::deque<PortChange> changes_;
    PalEvent wake_;
};

}  // namespace ksr::sim
