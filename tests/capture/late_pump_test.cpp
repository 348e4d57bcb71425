// A pump that comes late to a capture that waits for a command. The pump's rotation may bring the capture's visit
// before sensor control's, and by then the command's deadline has passed. What the transport ended in time counts, and
// not the time-out that the late visit might see first.
#include <thread>

#include "core/pump.h"
#include "ids/subsystem.h"
#include "scs/device/sensor_device.h"
#include "tests/capture/fixture.h"
#include "tests/support/owned_sensor.h"

namespace ksr::test {
namespace {

// Pumps a library that has no service thread, pass after pass, until it is held between two passes.
class Pumper {
public:
    explicit Pumper(KsrSystem& system) : system_(system), thread_([this] { pump(); }) {}
    ~Pumper() {
        stopping_ = true;
        thread_.join();
    }

    // No pass runs until the lock goes.
    std::unique_lock<std::mutex> hold() { return std::unique_lock(passing_); }

private:
    void pump() {
        while (!stopping_) {
            {
                const std::lock_guard pass(passing_);
                ksrServicePump(system_, kPumpBudget);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));  // real time: it lets the test hold it
        }
    }

    KsrSystem& system_;
    std::mutex passing_;
    std::atomic<bool> stopping_ = false;
    std::thread thread_;  // last, since it uses the others at once
};

enum class End { Reply, TransportFailure };

struct LateEnd {
    const char* name;
    const char* profile;
    Command command;  // the capture's first such command is the one that the late pump finds ended
    End end;
    int32_t mode = 0;  // 0: the library's own
    bool owned = false;
};

std::string nameOfLateEnd(const testing::TestParamInfo<LateEnd>& info) {
    return std::string(info.param.name) + (info.param.end == End::Reply ? "_Reply" : "_TransportFailure");
}

class LateCapturePump : public testing::TestWithParam<LateEnd>,
                        public WithoutPowerPolicy,
                        public ClockFirst,
                        public CaptureRig {
protected:
    // Well inside the transport's own time-out for the reply.
    static constexpr Millis kLate = 100;

    // Without a service thread, so that the test's thread may make the late visit.
    LateCapturePump() : CaptureRig(GetParam().profile, KSR_STARTUP_NO_SERVICE_THREAD) {
        plugAndListen();
        if (GetParam().owned) takeOwnership(*this);
        if (GetParam().mode != 0) {
            EXPECT_OK(::ksrSetParam(library.client, KSR_PARAM_CAPTURE_MODE, GetParam().mode));
        }
    }

    ScsSensor& scs() const { return *ksrSafeGetSensor(sensor)->scs; }

    // The pump comes back late, and its pass begins with the image-data visit, where the capture judges its deadline.
    void pumpLate() {
        const std::lock_guard pumping(*library.system->pumpMutex);
        library.system->ids->run(kPumpBudget);
    }

    bool transportEndedAll() const {
        const SensorDevicePtr held = *scsDeviceAcquire(scs());
        return std::ranges::all_of(held->queues.commands, [](const ScsTransfer& transfer) {
            return transfer.request->finished() && transfer.reply->finished();
        });
    }

    // The command has reached the sensor, and the read of its reply counts its time-out.
    void awaitCommand(size_t count) {
        ASSERT_TRUE(eventually([&] { return device->count(GetParam().command) == count; })) << "never sent";
        ASSERT_TRUE(eventually([&] { return host.transferStarted(sim::Pipe::Reply); })) << "no read of the reply";
    }

    void endInTime() {
        if (GetParam().end == End::Reply) return clock.advance(kLate);
        ASSERT_TRUE(host.endWaiting(sim::Pipe::Reply, sim::TransferStatus::Aborted));
    }

    Pumper pumper{*library.system};
};

// Every family whose capture differs, on the road where it awaits a task of commands (a patch load) and, on Sorvix, on
// the road where it awaits one command (the detector's set-up before a wait for the host). A set-up that fails ends
// the capture as the time-out would, so only its reply tells the two apart.
INSTANTIATE_TEST_SUITE_P(
    , LateCapturePump,
    testing::Values(LateEnd{"sorvix_430_Patch", "sorvix-430", Command::Patch, End::Reply},
                    LateEnd{"sorvix_430_Patch", "sorvix-430", Command::Patch, End::TransportFailure},
                    LateEnd{"sorvix_430_WoeSetup", "sorvix-430", Command::WoeSetup, End::Reply, 3},
                    LateEnd{"tulmar_secure_Patch", "tulmar-secure", Command::Patch, End::Reply},
                    LateEnd{"tulmar_secure_Patch", "tulmar-secure", Command::Patch, End::TransportFailure},
                    LateEnd{"sorvix_460_Patch", "sorvix-460", Command::Patch, End::Reply, 0, true},
                    LateEnd{"sorvix_460_Patch", "sorvix-460", Command::Patch, End::TransportFailure, 0, true},
                    LateEnd{"pelmo_52_InplacePatch", "pelmo-52", Command::InplacePatch, End::Reply},
                    LateEnd{"pelmo_52_InplacePatch", "pelmo-52", Command::InplacePatch, End::TransportFailure}),
    nameOfLateEnd);

TEST_P(LateCapturePump, LetsNoDeadlineBeatWhatTheTransportEndedInTime) {
    constexpr Millis kHour = 3600000;
    const Command command = GetParam().command;
    // And the same an hour later, when every deadline is far from where the clock began.
    for (const bool later : {false, true}) {
        SCOPED_TRACE(later ? "an hour later" : "at once");
        device->clearLog();
        device->inject({.kind = sim::FaultKind::Delay, .command = command, .value = kLate});
        device->queueSwipe({usualFinger()});
        clock.setSpeed(0);
        ASSERT_OK(start());
        awaitCommand(1);

        {
            const auto held = pumper.hold();
            ASSERT_FALSE(transportEndedAll());
            endInTime();
            ASSERT_TRUE(eventually([&] { return transportEndedAll(); })) << "the transport never ended the command";
            clock.advance(kScsTimeout + 1);
            pumpLate();
        }
        clock.setSpeed(1);  // for the swipe

        const Captured captured = outcome();
        if (GetParam().end == End::Reply) {
            EXPECT_OK(captured.status);
            EXPECT_TRUE(captured.shows(usualFinger()));
        } else {
            // The failure that the transport gave the command.
            EXPECT_STATUS(PAL_STATUS_SENSOR_NOT_FOUND, captured.status);
        }
        if (later) break;

        // The sensor, plugged in again an hour later, must load afresh what this round loaded.
        close();
        host.unplug();
        device->clearFaults();
        clock.advance(kHour);
        events.clear();
        plugAndListen();
    }
}

}  // namespace
}  // namespace ksr::test
