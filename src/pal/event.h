// An event: a flag that one thread sets and another waits for.
#pragma once

#include <condition_variable>
#include <mutex>

#include "ksr/status.h"
#include "pal/clock.h"

namespace ksr {

// Any thread may use it. Share it through a shared_ptr where the one who sets it may outlive the one who waits.
class PalEvent {
public:
    enum class Reset { Automatic, Manual };  // an automatic event lets one wait through for each set()

    explicit PalEvent(Reset reset = Reset::Automatic, bool signalled = false) : reset_(reset), signalled_(signalled) {}

    void set();
    void reset();

    // Success, or PAL_STATUS_TIMEOUT. A poll (time-out 0) that finds nothing yields the processor.
    PalStatus wait(Millis timeout);

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    const Reset reset_;
    bool signalled_;
};

}  // namespace ksr
