// The record through which the host reports on a transfer, and the event that it sets.
#pragma once

#include <cstdint>
#include <memory>

#include "ksr/host.h"
#include "pal/clock.h"

namespace ksr {

// An automatic event that the host can set. Any thread. On Windows, starting a transfer clears it: whoever starts one
// must look for work again before waiting.
class IoEvent {
public:
    IoEvent();
    ~IoEvent();

    void set();
    void wait(Millis timeout);

private:
    friend class Overlapped;
    struct Native;
    std::unique_ptr<Native> native_;
};

// For one transfer. It must outlive the host's use of it, and keeps its event alive as long.
class Overlapped {
public:
    static constexpr uint32_t kPending = 259;

    explicit Overlapped(std::shared_ptr<IoEvent> event);
    ~Overlapped();

    KsrOverlapped* record() { return record_.get(); }

    // kPending, 0 or a system error code. Once it is not kPending, all that the host wrote is visible.
    uint32_t status() const;
    // 0 unless the status is 0.
    size_t transferred() const;

private:
    std::shared_ptr<IoEvent> event_;
    std::unique_ptr<KsrOverlapped> record_;
};

}  // namespace ksr
