#include "core/pump.h"

#include <algorithm>

namespace ksr {
namespace {

constexpr Millis kLongestSleep = 250;

// Keeps a pass that always finds work, such as an item that polls, from taking a whole processor.
class Throttle {
public:
    void afterVisit() {
        if (++visits_ < kVisitsBetweenChecks) return;
        if (palTimeSince(lastCheck_) <= kTooQuick) {
            palTrace(PAL_TRACE_LEVEL_INFORMATION);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));  // real time: it is the processor that rests
        }
        visits_ = 0;
        lastCheck_ = palTimeGetMs();
    }

private:
    static constexpr unsigned kVisitsBetweenChecks = 100;
    static constexpr Millis kTooQuick = 5;

    unsigned visits_ = 0;
    Millis lastCheck_ = palTimeGetMs();
};

}  // namespace

ServicePump::~ServicePump() { stop(kForever); }

Millis ServicePump::pass(Millis budget) {
    const std::thread::id serviceThread = threadId_;
    if (serviceThread != std::thread::id() && serviceThread != std::this_thread::get_id()) {
        palTrace(PAL_TRACE_LEVEL_WARNING);
        return 0;
    }

    const Deadline deadline(budget);
    Throttle throttle;
    ServiceVisit wishes;
    for (size_t idleVisits = 0; idleVisits < services_.size();) {
        const Millis remaining = deadline.remaining();
        if (remaining == 0) {
            wakeEvent_.set();  // there is more to do: come back at once
            break;
        }
        const std::optional<ServiceVisit> visit = visitNext(remaining);
        if (!visit) break;
        wishes.wakeWithin(visit->nextWake);
        idleVisits = visit->busy ? 0 : idleVisits + 1;
        throttle.afterVisit();
    }
    return wishes.nextWake;
}

std::optional<ServiceVisit> ServicePump::visitNext(Millis budget) {
    // A waiting caller must not queue up behind another thread's visit: its own time-out is running.
    std::unique_lock lock(mutex_, std::defer_lock);
    if (threadId_ == std::this_thread::get_id()) {
        lock.lock();
    } else if (!lock.try_lock()) {
        return std::nullopt;
    }
    if (stopping_ || isVisiting()) return std::nullopt;

    Service& service = *services_[position_];
    position_ = (position_ + 1) % services_.size();

    ServiceVisit visit;
    visitor_ = std::this_thread::get_id();
    palGuarded([&] { visit = service.run(budget); });
    visitor_ = std::thread::id();
    return visit;
}

PalStatus ServicePump::startThread(bool eager) {
    const std::lock_guard lock(mutex_);
    const PalStatus started = palGuarded([&] { thread_ = std::thread(&ServicePump::ksrServiceThread, this, eager); });
    if (started != PAL_STATUS_SUCCESS) return palFail(PAL_STATUS_THREAD_START_FAILED);
    threadId_ = thread_.get_id();
    return PAL_STATUS_SUCCESS;
}

void ServicePump::ksrServiceThread(bool eager) {
    threadId_ = std::this_thread::get_id();
    for (Millis wish = 0;; wish = pass(kPumpBudget)) {
        wakeEvent_.wait(eager ? 1 : wish == 0 ? kLongestSleep : std::min(wish, kLongestSleep));
        if (stopping_) break;
    }
    threadStopped_.set();
}

bool ServicePump::stop(Millis timeout) {
    stopping_ = true;
    if (thread_.joinable()) {
        wakeEvent_.set();
        if (threadStopped_.wait(timeout) != PAL_STATUS_SUCCESS) {
            palTrace(PAL_TRACE_LEVEL_ERROR);
            return false;
        }
        thread_.join();
    }
    const std::lock_guard lastVisit(mutex_);
    return true;
}

Pump ksrPumpFor(KsrSystem& system) {
    if (system.hasServiceThread()) return {};
    return [&system] { ksrServicePump(system, kPumpBudget); };
}

}  // namespace ksr
