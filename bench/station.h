// A running library with a simulated sensor open, for the measurements that take swipes. Failures throw.
#pragma once

#include <atomic>
#include <chrono>

#include "ksr/ksr.h"
#include "pal/event.h"
#include "sim/firmware/sensor.h"
#include "sim/host/host.h"

namespace ksr::bench {

using Instant = std::chrono::steady_clock::time_point;

inline void require(PalStatus status) {
    if (status != PAL_STATUS_SUCCESS) throw std::runtime_error("the library answered " + std::to_string(status));
}

class TimedSensor : public sim::Sensor {
public:
    using Sensor::Sensor;

    sim::Delivery read(sim::Pipe pipe, ByteSpan room) override {
        const sim::Delivery delivery = Sensor::read(pipe, room);
        if (pipe == sim::Pipe::Fingerprint && delivery.count != 0) lastLine_ = std::chrono::steady_clock::now();
        return delivery;
    }

    double secondsFromLastLine(Instant until) const {
        return std::chrono::duration<double>(until - lastLine_.load()).count();
    }

private:
    std::atomic<Instant> lastLine_;
};

class Station {
public:
    static constexpr Millis kPatience = 30000;

    // For a profile that needs no owner.
    explicit Station(std::string_view profile) : device(std::make_shared<TimedSensor>(profile)) {
        KsrSystem* system = nullptr;
        require(::ksrStartup(&system, 0, nullptr));
        system_.reset(system);
        require(::ksrClientCreateSys(system, &client));
        require(::ksrClientEventsAddCallback(client, onEvent, this));
        host_.plug(device);
        require(ready_.wait(kPatience));
        require(::ksrSensorOpenA(client, host_.path().c_str(), &sensor));
    }

    const std::shared_ptr<TimedSensor> device;
    KsrHandle client = 0;
    KsrHandle sensor = 0;

private:
    static void KSR_CALL onEvent(KsrHandle, void* context, const KsrEvent* event) {
        if (event->id == KSR_EVENT_SENSOR_READY) static_cast<Station*>(context)->ready_.set();
    }

    sim::Host host_;
    PalEvent ready_;
    std::unique_ptr<KsrSystem, decltype(&::ksrShutdown)> system_{nullptr, ::ksrShutdown};
};

}  // namespace ksr::bench
