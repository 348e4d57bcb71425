// Sensor control on the simulated host, with one client. Devices become ready without being sent a command.
#pragma once

#include <gmock/gmock.h>

#include "core/pump.h"
#include "scs/commands/commands.h"
#include "scs/hotplug.h"
#include "sim/host/host.h"
#include "tests/scs/scripted_device.h"
#include "tests/support/status.h"
#include "tests/support/test_clock.h"

namespace ksr::test {

// What arrives on the pumping thread, for the test's thread to look at.
template <class T>
class Inbox {
public:
    // Adding is const because lambdas capture the inbox by copy and are not mutable; what changes
    // is the shared list, not the inbox.
    void add(T value) const {
        values_->with([&](std::vector<T>& all) { all.push_back(std::move(value)); });
    }
    // Returns a copy taken under the lock. Two calls in a row may differ if something arrives
    // between them.
    std::vector<T> all() const { return values_->get(); }
    size_t size() const { return all().size(); }
    void clear() const { values_->set({}); }

private:
    // Copies of an inbox share this list, and a callback that holds one keeps the list alive after
    // the test's own inbox is gone.
    std::shared_ptr<Locked<std::vector<T>>> values_ = std::make_shared<Locked<std::vector<T>>>();
};

inline ScsCommandCompletion statusInto(const Inbox<PalStatus>& inbox) {
    return [inbox](const Result<ScsReplyData>& reply) { inbox.add(reply.status()); };
}

inline Bytes versionRecord(uint8_t major, uint8_t minor, uint8_t type = 1, uint8_t patchLevel = 0) {
    ByteWriter record;
    // The numbers take 4 + 4 + 8 = 16 bytes and the text 6 more; the rest is padding up to the 36
    // bytes of a version record.
    record.u32(0xA1B2C3D4).u32(12).u8(major).u8(minor).u8(1).u8(type).u8(0).u8(1).u8(0).u8(patchLevel);
    return record.text("abcdef").padTo(36).take();
}

class Rig {
public:
    // With CallersPump nothing moves until the test's thread waits for something, so states in
    // between can be examined.
    enum class Threading { ServiceThread, CallersPump };

    explicit Rig(Threading threading = Threading::ServiceThread, const ScsStartupParams& params = {})
        : subsystem(*scsSubsystemCreate(wake_, pumpMutex_, static_cast<uint32_t>(ScsOption::NoFamilyInit), params)) {
        pump_.add(*subsystem);
        if (threading == Threading::ServiceThread) {
            EXPECT_OK(pump_.startThread(false));
            scsSubsystemSetThreadEvents(*subsystem, pump_.threadId());
        }
        client = *scsClientCreateSync(*subsystem);
        EXPECT_OK(scsClientAddEventCallback(*client, [inbox = events](const ScsEventRecord& event) {
            // AllReady is left out so that the tests can list the events of a single device
            // exactly.
            if (event.id != ScsEventId::AllReady) inbox.add(event.id);
        }));
        settle();
    }

    ~Rig() { stop(); }

    void stop() {
        // The pump is stopped before the subsystem is destroyed, so no service step can run on it
        // meanwhile.
        pump_.stop(kForever);
        EXPECT_OK(scsSubsystemDestroy(*subsystem));
    }

    // Waits in real time, whatever the library's clock does.
    template <class Condition>
    [[nodiscard]] bool eventually(Condition condition) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > limit) return false;
            // The service thread may be asleep until a time that a stopped clock never reaches, so
            // it is woken on every round.
            wake_->set();
            // If this thread is the one that runs the subsystem, nobody else will make the
            // condition come true while it waits here.
            if (scsSubsystemRunsHere(*subsystem)) pump_.pass(kPumpBudget);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return true;
    }

    // Lets what is queued run, and a whole service step after it.
    void settle() {
        const Inbox<bool> done;
        scsPost(*subsystem, ScsWorkItemId::Noop, [done] { done.add(true); });
        EXPECT_TRUE(eventually([&] { return done.size() == 1; }));
        // The Noop may have run in the middle of a step. The mutex becomes free only when that
        // step is over.
        const std::lock_guard stepOver(pumpMutex_);
    }

    [[nodiscard]] bool heard(ScsEventId id, ptrdiff_t times = 1) {
        return eventually([&] { return std::ranges::count(events.all(), id) >= times; });
    }

    Result<ScsSensorPtr> openReady(const std::string& name) {
        KsrSyncCall<ScsSensorPtr> call;
        scsSensorOpenEx(*client, name, call.completion());
        // The wait is handed the subsystem's pump, so that it also completes when no service
        // thread is running.
        return call.wait(kScsTimeout, scsSubsystemPump(*subsystem));
    }

    // Plugs it in and opens it as `sensor`.
    void attach(std::shared_ptr<sim::UsbDevice> usbDevice) {
        // An earlier Ready must not satisfy the wait below. The second clearing, after the
        // opening, leaves the test with only the events it causes itself.
        events.clear();
        host.plug(std::move(usbDevice));
        ASSERT_TRUE(heard(ScsEventId::Ready));
        sensor = *openReady(host.path());
        events.clear();
    }

    std::shared_ptr<ScriptedDevice> attachScripted(uint16_t productId = 5, uint8_t securityMode = 0) {
        const auto scripted = std::make_shared<ScriptedDevice>(productId, securityMode);
        attach(scripted);
        return scripted;
    }

    template <class Change>
    void change(Change body) {
        EXPECT_OK(scsOnDevice(*sensor, [&](SensorDevice& device) {
            body(device);
            return PAL_STATUS_SUCCESS;
        }));
    }

    void setFirmware(uint8_t major, uint8_t minor) {
        // The version is written straight into the device's state, so the scripted device needs no
        // answer for it.
        change([&](SensorDevice& device) { device.version.set(scsParseFirmwareVersion(versionRecord(major, minor))); });
    }

    TestClock clock;
    sim::Host host;

private:
    // These three are declared before `subsystem` because its creation uses them; being destroyed
    // in reverse order, they also outlive it.
    const std::shared_ptr<PalEvent> wake_ = std::make_shared<PalEvent>();
    std::recursive_mutex pumpMutex_;
    ServicePump pump_{*wake_, pumpMutex_};

public:
    const std::shared_ptr<ScsSubsystem> subsystem;
    const Inbox<ScsEventId> events;
    ScsClientPtr client;
    ScsSensorPtr sensor;
};

}  // namespace ksr::test
