#include "scs/commands/task.h"

#include "scs/device/transfers.h"

namespace ksr {

ScsTaskLink::ScsTaskLink(ScsSensor& sensor, SensorDevice& device)
    : sensor_(sensor), device_(device), asker_(std::make_unique<ScsBlockingAsker>()) {}

ScsTaskLink::ScsTaskLink(ScsSensor& sensor, SensorDevice& device, std::function<void()> wake)
    : sensor_(sensor), device_(device) {
    auto asker = std::make_unique<ScsAwaitingAsker>(std::move(wake));
    awaiting_ = asker.get();
    asker_ = std::move(asker);
}

ScsTaskLink::~ScsTaskLink() = default;

bool ScsTaskLink::resume() {
    if (!parked_) return false;
    sleepUntil_.reset();
    if (!parked_->ready()) return false;
    // The task may park again before it comes back.
    const std::coroutine_handle<> task = std::exchange(parked_, std::nullopt)->task;
    task.resume();
    return true;
}

Millis ScsTaskLink::remaining() const {
    if (!parked_) return 0;
    if (sleepUntil_) return std::max<Millis>(sleepUntil_->remaining(), 1);
    return awaiting_ ? awaiting_->remaining() : 0;
}

void ScsTaskLink::cancel() {
    if (awaiting_) awaiting_->cancel(device_);
    parked_.reset();
    sleepUntil_.reset();
}

std::optional<PalStatus> ScsTaskLink::answered() const { return awaiting_ ? awaiting_->answered() : std::nullopt; }

void ScsTaskLink::park(std::coroutine_handle<> task, std::function<bool()> ready) {
    parked_.emplace(Parked{.task = task, .ready = std::move(ready)});
}

std::nullopt_t ScsTaskLink::waitFor(const Deadline& deadline) {
    sleepUntil_ = deadline;
    return std::nullopt;
}

PalStatus ScsTaskLink::waitInPlace(const std::function<bool()>& arrived, Millis timeout) {
    return scsDeviceWaitFingerprint(device_, arrived, timeout);
}

}  // namespace ksr
