// What the device tests share: a device with no firmware, and a subscriber that keeps what it hears.
#pragma once

#include <gmock/gmock.h>

#include <chrono>
#include <deque>
#include <thread>

#include "pal/device/pnp.h"
#include "pal/device/sensor.h"
#include "pal/platform.h"
#include "sim/host/host.h"
#include "tests/support/status.h"

namespace ksr::test {

// Waits in real time for what another thread is about to do.
template <class Condition>
bool comesTrue(Condition condition) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > limit) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

// Answers each request with the same bytes, and sends on its other pipes what it is fed.
class EchoDevice : public sim::UsbDevice {
public:
    explicit EchoDevice(sim::UsbIdentity identity = {.productId = 0x0018, .subClass = 0x12}) : identity_(identity) {}

    void feed(sim::Pipe pipe, Bytes message) {
        const std::lock_guard lock(mutex_);
        messages_[static_cast<size_t>(pipe)].push_back(std::move(message));
        port_->dataReady();
    }

    sim::UsbIdentity identity() const override { return identity_; }
    void powerOn(sim::UsbPort& port) override { port_ = &port; }
    void powerOff() override {}
    void busReset() override { ++busResets; }
    void resetPipe(sim::Pipe) override { ++pipeResets; }

    void write(ByteView request) override {
        if (!mute) feed(sim::Pipe::Reply, copyOf(request));
    }

    sim::Delivery read(sim::Pipe pipe, ByteSpan room) override {
        const std::lock_guard lock(mutex_);
        auto& messages = messages_[static_cast<size_t>(pipe)];
        if (messages.empty()) return {};
        const size_t count = std::min(room.size(), messages.front().size());
        storeBytes(room, 0, slice(messages.front(), 0, count));
        messages.front() = copyOf(ByteView(messages.front()).subspan(count));
        if (messages.front().empty()) messages.pop_front();
        return {count, true};
    }

    std::atomic<bool> mute = false;
    std::atomic<int> busResets = 0;
    std::atomic<int> pipeResets = 0;

private:
    const sim::UsbIdentity identity_;
    std::mutex mutex_;
    std::array<std::deque<Bytes>, sim::kPipeCount> messages_;
    sim::UsbPort* port_ = nullptr;
};

// Subscribes, and keeps what it hears as texts like "1 path" or "2 path known".
class PnpLog {
public:
    explicit PnpLog(PnpMonitor& monitor)
        : monitor_(monitor), subscription_(palPnpSubscribe(monitor, [this](const PnpEvent& event) {
              const std::lock_guard lock(mutex_);
              heard_.push_back(line(event.kind, event.devicePath, event.known));
          })) {}
    ~PnpLog() { palPnpUnsubscribe(monitor_, subscription_); }

    static std::string line(PnpEventKind kind, const std::string& path = "", bool known = false) {
        return std::to_string(static_cast<int>(kind)) + ' ' + path + (known ? " known" : "");
    }

    // Waits until there are that many.
    std::vector<std::string> take(size_t atLeast = 0) {
        comesTrue([&] {
            const std::lock_guard lock(mutex_);
            return heard_.size() >= atLeast;
        });
        const std::lock_guard lock(mutex_);
        return std::exchange(heard_, {});
    }

private:
    std::mutex mutex_;
    std::vector<std::string> heard_;
    PnpMonitor& monitor_;
    const PnpSubscription subscription_;
};

}  // namespace ksr::test
