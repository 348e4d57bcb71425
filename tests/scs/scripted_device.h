// A device that says exactly what a test tells it to, when it tells it to.
#pragma once

#include <deque>
#include <mutex>

#include "sim/host/usb_device.h"

namespace ksr::test {

// Replies come from what the test has queued, so a command with nothing offered goes unanswered.
// One plain mutex guards the port, the queues and the recorded requests, because the test and the
// host may call from different threads. dataReady runs with that mutex held, so it must not call
// read on the same thread.
class ScriptedDevice final : public sim::UsbDevice {
public:
    explicit ScriptedDevice(uint16_t productId = 5, uint8_t securityMode = 0)
        : identity_{productId, static_cast<uint8_t>(0x10 | securityMode)} {}

    // One message, for the next read of that pipe.
    void offer(sim::Pipe pipe, Bytes message) {
        const std::lock_guard lock(mutex_);
        messages_[static_cast<size_t>(pipe)].push_back(std::move(message));
        // Before powerOn and after powerOff there is no port to tell, but the message stays queued
        // for a later read.
        if (port_) port_->dataReady();
    }

    // A success with that data, for the next command.
    void answer(ByteView data = {}) { offer(sim::Pipe::Reply, ByteWriter().u16(0).bytes(data).take()); }

    std::vector<Bytes> requests() const {
        const std::lock_guard lock(mutex_);
        return requests_;
    }

    sim::UsbIdentity identity() const override { return identity_; }
    void powerOn(sim::UsbPort& port) override { connect(&port); }
    void powerOff() override { connect(nullptr); }
    void busReset() override {}
    void resetPipe(sim::Pipe) override {}

    void write(ByteView request) override {
        const std::lock_guard lock(mutex_);
        requests_.push_back(copyOf(request));
    }

    sim::Delivery read(sim::Pipe pipe, ByteSpan room) override {
        const std::lock_guard lock(mutex_);
        std::deque<Bytes>& messages = messages_[static_cast<size_t>(pipe)];
        if (messages.empty()) return {};
        // A message longer than the room is cut and its rest is lost with the pop: 7 bytes read
        // into 4 give 4. An empty message still counts as delivered, unlike an empty queue.
        const size_t count = std::min(room.size(), messages.front().size());
        storeBytes(room, 0, slice(messages.front(), 0, count));
        messages.pop_front();
        return {count, true};
    }

private:
    void connect(sim::UsbPort* port) {
        const std::lock_guard lock(mutex_);
        port_ = port;
    }

    const sim::UsbIdentity identity_;
    mutable std::mutex mutex_;
    sim::UsbPort* port_ = nullptr;
    std::array<std::deque<Bytes>, sim::kPipeCount> messages_;
    std::vector<Bytes> requests_;
};

}  // namespace ksr::test
