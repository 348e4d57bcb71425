#include "pal/event.h"

#include <thread>

namespace ksr {

void PalEvent::set() {
    // Notifying under the lock lets a woken waiter destroy the event at once.
    const std::lock_guard lock(mutex_);
    signalled_ = true;
    changed_.notify_all();
}

void PalEvent::reset() {
    const std::lock_guard lock(mutex_);
    signalled_ = false;
}

PalStatus PalEvent::wait(Millis timeout) {
    const Deadline deadline(timeout);
    std::unique_lock lock(mutex_);
    while (!signalled_) {
        const Millis remaining = deadline.remaining();
        if (remaining == 0) {
            lock.unlock();
            if (timeout == 0) std::this_thread::yield();
            return PAL_STATUS_TIMEOUT;
        }
        if (remaining == kForever) {
            changed_.wait(lock);
        } else {
            changed_.wait_for(lock, std::chrono::milliseconds(palClockRealWait(remaining)));
        }
    }
    if (reset_ == Reset::Automatic) signalled_ = false;
    return PAL_STATUS_SUCCESS;
}

}  // namespace ksr
