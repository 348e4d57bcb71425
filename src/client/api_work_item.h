// The base of the system's work items that take several steps, each of which starts work in another service.
#pragma once

#include "core/system.h"

namespace ksr {

class ApiWorkItem : public WorkItem {
protected:
    ApiWorkItem(KsrWorkType type, KsrSystem& system) : WorkItem(type), system_(system) {}

    // Makes `handler` a completion for another service. It keeps the item alive, does nothing once the item is
    // finished, and has the item visited again after the handler has chosen the next step.
    template <class Handler>
    auto then(Handler handler) {
        return [self = shared_from_this(), this, handler](auto... outcome) {
            if (finished()) return;
            handler(std::move(outcome)...);
            setRunState(WorkItemRunState::RunAgain);
            system_.apiQueue.wake();
        };
    }

    // Sleeps until such a completion, or until the countdown is due.
    void await() { setRunState(WorkItemRunState::Waiting); }

    KsrSystem& system_;
};

}  // namespace ksr
