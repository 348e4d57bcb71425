// The pump: one loop that visits the services in turn, on the service thread or on whoever waits for them.
#pragma once

#include <mutex>
#include <thread>
#include <vector>

#include "core/system.h"
#include "pal/blocking_call.h"

namespace ksr {

inline constexpr Millis kPumpBudget = 500;

class ServicePump {
public:
    // The event and the mutex must outlive the pump.
    ServicePump(PalEvent& wakeEvent, std::recursive_mutex& mutex) : wakeEvent_(wakeEvent), mutex_(mutex) {}
    ~ServicePump();

    // Appends a service to the round, before the first pass. It must outlive the last pass.
    void add(Service& service) { services_.push_back(&service); }

    // One pass: visits until a whole round found nothing to do, or the budget is spent. Gives the longest that the
    // services can sleep, 0 when none has a wish. Does nothing on a thread other than a running service thread, while
    // another thread pumps, or from inside a visit.
    Millis pass(Millis budget);

    // Starts the service thread. An eager one passes every millisecond, whatever the services wish.
    PalStatus startThread(bool eager);
    std::thread::id threadId() const { return threadId_; }

    // Ends all pumping for good. False when the service thread is still in a visit after `timeout`.
    bool stop(Millis timeout);

    // Whether the caller is inside a visit: in a work item, or in a callback made by one.
    bool isVisiting() const { return visitor_ == std::this_thread::get_id(); }

private:
    std::optional<ServiceVisit> visitNext(Millis budget);
    void ksrServiceThread(bool eager);

    PalEvent& wakeEvent_;
    std::recursive_mutex& mutex_;
    std::vector<Service*> services_;
    size_t position_ = 0;  // kept between passes, so that no service starves; under mutex_

    std::thread thread_;
    std::atomic<std::thread::id> threadId_;
    std::atomic<std::thread::id> visitor_;
    std::atomic<bool> stopping_ = false;
    PalEvent threadStopped_{PalEvent::Reset::Manual};
};

inline Millis ksrServicePump(KsrSystem& system, Millis budget) { return system.pump->pass(budget); }

// What a blocking call must do while it waits: nothing when there is a service thread, else run the services.
Pump ksrPumpFor(KsrSystem& system);

inline PalStatus ksrWaitPumping(KsrSystem& system, PalEvent& event, Millis timeout) {
    return palWaitPumping(event, timeout, ksrPumpFor(system));
}

// The whole of a blocking call on a pumped service. `post` is given the Completion<T>, and returns a status.
// Inside a visit, from a work item or an event callback, nothing that was posted can run before the caller returns:
// the call then gives up at once, as it would at the end of its time-out, and the work goes on without it.
template <class T = void, class Post>
Outcome<T> ksrCallAndWait(KsrSystem& system, Millis timeout, Post&& post) {
    KsrSyncCall<T> call;
    PAL_TRY(post(call.completion()));
    return call.wait(system.pump->isVisiting() ? 0 : timeout, ksrPumpFor(system));
}

// Finishes the first queued item with that id, so that its service drops it unrun.
template <class Id>
void ksrWorkQueueDropById(WorkItemQueue& queue, Id id) {
    if (const WorkItemPtr item = queue.find([id](const WorkItem& queued) { return queued.is(id); })) item->finish();
}

}  // namespace ksr
