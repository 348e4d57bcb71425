// A running library with a simulated sensor, for tests that go through the exports.
// Link ksr_sim_firmware, ksr_sim_host and ksr_api.
#pragma once

#include <deque>
#include <mutex>

#include "sim/firmware/sensor.h"
#include "sim/host/host.h"
#include "tests/support/eventually.h"
#include "tests/support/library.h"

namespace ksr::test {

// Keeps the events that a client or a sensor delivers. Pass `record` with its address as the callback and context.
class EventRecorder {
public:
    struct Heard {
        uint32_t id = 0;  // 0: none came
        uint32_t status = 0;
    };

    static void KSR_CALL record(KsrHandle, void* context, const KsrEvent* event) {
        auto& self = *static_cast<EventRecorder*>(context);
        const std::lock_guard lock(self.mutex_);
        self.heard_.push_back({event->id, event->status});
    }

    // Takes events up to the first that has one of these ids, waiting for it if need be.
    Heard await(std::initializer_list<uint32_t> ids) {
        Heard found;
        const bool came = eventually([&] {
            const std::lock_guard lock(mutex_);
            for (; !heard_.empty() && found.id == 0; heard_.pop_front()) {
                if (std::ranges::count(ids, heard_.front().id) != 0) found = heard_.front();
            }
            return found.id != 0;
        });
        EXPECT_TRUE(came) << "no event " << *ids.begin();
        return found;
    }
    Heard await(uint32_t id) { return await({id}); }

    // The ids of those not yet taken.
    std::vector<uint32_t> ids() const {
        const std::lock_guard lock(mutex_);
        std::vector<uint32_t> ids;
        for (const Heard& heard : heard_) ids.push_back(heard.id);
        return ids;
    }

    void clear() {
        const std::lock_guard lock(mutex_);
        heard_.clear();
    }

private:
    mutable std::mutex mutex_;
    std::deque<Heard> heard_;
};

class SensorRig {
public:
    // The library runs, started with `libraryFlags`, and the sensor is not plugged in yet.
    explicit SensorRig(const sim::Profile& profile, uint32_t libraryFlags = 0)
        : device(std::make_shared<sim::Sensor>(profile)), library(libraryFlags) {
        listen();
    }
    explicit SensorRig(std::string_view profile = "sorvix-430", uint32_t libraryFlags = 0)
        : SensorRig(sim::profileNamed(profile), libraryFlags) {}

    // Gives the status of the ready event.
    uint32_t awaitReady() {
        const EventRecorder::Heard heard = events.await({KSR_EVENT_SENSOR_READY, KSR_EVENT_SENSOR_INIT_FAILED});
        EXPECT_EQ(heard.id, KSR_EVENT_SENSOR_READY);
        return heard.status;
    }

    void open() { ASSERT_OK(::ksrSensorOpenA(library.client, host.path().c_str(), &sensor)); }

    void close() { EXPECT_OK(::ksrSensorClose(std::exchange(sensor, 0))); }

    void plugAndOpen() {
        host.plug(device);
        awaitReady();
        open();
    }

    // Stops the library and starts it again, with the sensor left plugged in, and opens it. Gives the status of the
    // ready event.
    uint32_t restart() {
        library.restart();
        events.clear();
        listen();
        const uint32_t status = awaitReady();
        open();
        return status;
    }

    sim::Host host;
    const std::shared_ptr<sim::Sensor> device;
    EventRecorder events;  // the client's
    Library library;
    KsrHandle sensor = 0;

private:
    void listen() { ASSERT_OK(::ksrClientEventsAddCallback(library.client, EventRecorder::record, &events)); }
};

// A test's name from its profile's.
inline std::string nameOfProfile(const testing::TestParamInfo<const char*>& info) {
    std::string name = info.param;
    std::ranges::replace(name, '-', '_');
    return name;
}

}  // namespace ksr::test
