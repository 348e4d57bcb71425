// The blocking call: post work to a service, and wait for its completion or give up.
//
//     KsrSyncCall<KsrHandle> call;
//     PAL_TRY(ksrSensorOpenAsync(client, name, call.completion()));
//     PAL_TRY_ASSIGN(*sensor, call.wait(kSensorCallTimeout, ksrPumpFor(system)));
//
// The outcome lives in a block that both sides share, and the waiter copies it out itself. So a completion that comes
// after a time-out touches nothing of the caller's, provided that the posted work owns its inputs too.
#pragma once

#include <functional>
#include <memory>
#include <mutex>

#include "pal/event.h"
#include "pal/result.h"

namespace ksr {

// What asynchronous work ends with: a Result<T>, or a bare status when T is void.
template <class T = void>
using Outcome = std::conditional_t<std::is_void_v<T>, PalStatus, Result<T>>;

// Called once when the work ends, on the thread that runs its service.
template <class T = void>
using Completion = std::function<void(Outcome<T>)>;

// Moves the awaited work on from the waiting thread. Empty when another thread does that.
using Pump = std::function<void()>;

// Waits for an event, pumping between short waits. Success or PAL_STATUS_TIMEOUT; a time-out of 0 never pumps.
PalStatus palWaitPumping(PalEvent& event, Millis timeout, const Pump& pump);

template <class T = void>
class KsrSyncCall {
public:
    // The completion to post; ask for it once. The first outcome counts. If its last copy is destroyed uncalled (the
    // work was dropped, or threw), the wait ends with PAL_STATUS_FAILED instead of running out.
    Completion<T> completion() {
        return [promise = std::make_shared<Promise>(block_)](Outcome<T> outcome) {
            promise->block->settle(std::move(outcome));
        };
    }

    // The same for work that opens something: `undo` is given a value that comes after the waiter has left.
    template <class Undo>
    Completion<T> completion(Undo undo) {
        return [promise = std::make_shared<Promise>(block_), undo](Outcome<T> outcome) {
            if (!promise->block->settle(outcome) && outcome.ok()) undo(*outcome);
        };
    }

    // Whether the work has ended within `timeout`. The wait that follows takes its outcome.
    bool endsWithin(Millis timeout, const Pump& pump = {}) {
        return palWaitPumping(block_->settled, timeout, pump) == PAL_STATUS_SUCCESS;
    }

    // The work's outcome, or PAL_STATUS_TIMEOUT. Call it once.
    Outcome<T> wait(Millis timeout, const Pump& pump = {}) {
        palWaitPumping(block_->settled, timeout, pump);
        const std::lock_guard lock(block_->mutex);
        block_->open = false;
        timedOut_ = !block_->outcome;
        if (timedOut_) return palFail(PAL_STATUS_TIMEOUT);
        Outcome<T> outcome = std::move(*block_->outcome);
        block_->outcome.reset();
        return outcome;
    }

    // Whether wait() gave up, as opposed to work that itself ended with PAL_STATUS_TIMEOUT.
    bool timedOut() const { return timedOut_; }

private:
    struct Block {
        bool settle(Outcome<T> result) {
            const std::lock_guard lock(mutex);
            if (!std::exchange(open, false)) return false;
            outcome.emplace(std::move(result));
            settled.set();
            return true;
        }

        std::mutex mutex;
        bool open = true;
        std::optional<Outcome<T>> outcome;
        PalEvent settled;
    };

    struct Promise {
        explicit Promise(std::shared_ptr<Block> shared) : block(std::move(shared)) {}
        Promise(const Promise&) = delete;
        ~Promise() { block->settle(PAL_STATUS_FAILED); }

        std::shared_ptr<Block> block;
    };

    std::shared_ptr<Block> block_ = std::make_shared<Block>();
    bool timedOut_ = false;
};

}  // namespace ksr
