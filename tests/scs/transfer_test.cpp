// A command's way to the sensor and back.
#include "scs/sensor_reads.h"
#include "sim/firmware/sensor.h"
#include "tests/scs/rig.h"

namespace ksr::test {
namespace {

using sim::Pipe;
using testing::ElementsAre;

// Numbers what passes in each direction, as a real channel's record counters do, and refuses a reply out of step.
class CountingChannel final : public ScsSecureChannel {
public:
    PalStatus wrap(SecretBytes& request, uint32_t& replySize) override {
        request.insert(request.begin(), ++sent_);
        ++replySize;
        return PAL_STATUS_SUCCESS;
    }
    PalStatus unwrap(SecretBytes& reply) override {
        if (reply.front() != ++received_) return PAL_STATUS_VERIFY_FAILED;
        reply.erase(reply.begin());
        return PAL_STATUS_SUCCESS;
    }
    bool established() const override { return true; }
    size_t keyLength() const override { return 32; }
    void reset() override {}
    void close(bool) override {}

private:
    uint8_t sent_ = 0;
    uint8_t received_ = 0;
};

class Transfers : public testing::TestWithParam<Rig::Threading>, public Rig {
protected:
    Transfers() : Rig(GetParam()) {}

    ScsSequence send(ScsCommandCompletion completion) {
        return *scsCommandSendRaw(*sensor, Bytes{0x1B}, 2, std::move(completion));
    }

    const std::shared_ptr<ScriptedDevice> device = attachScripted();
};

TEST_P(Transfers, AReplyAfterItsCallerGaveUpIsDroppedAndKeepsTheChannelInStep) {
    change([](SensorDevice& d) { d.security.channel = std::make_unique<CountingChannel>(); });
    EXPECT_STATUS(PAL_STATUS_TIMEOUT, scsSensorExecute(*sensor, scsBuildPeek(1, 4), 5));

    device->offer(Pipe::Reply, {1, 0, 0, 0xAA, 0, 0, 0});
    device->offer(Pipe::Reply, {2, 0, 0, 0xBB, 0, 0, 0});
    EXPECT_EQ(*scsCommandPeek(*sensor, 2, 4), 0xBBu);
    EXPECT_THAT(device->requests(), ElementsAre(Bytes{1, 7, 1, 0, 0, 0, 4}, Bytes{2, 7, 2, 0, 0, 0, 4}));

    device->offer(Pipe::Reply, {9, 0, 0});
    EXPECT_STATUS(PAL_STATUS_VERIFY_FAILED, scsCommandLock(*sensor));
}

TEST_P(Transfers, CompleteInOrderExceptForTheCancelled) {
    const Inbox<PalStatus> statuses;
    EXPECT_EQ(send(statusInto(statuses)), 1u);
    EXPECT_OK(scsSensorCancelTransfer(*sensor, send(statusInto(statuses))));
    EXPECT_OK(scsSensorQueueWorkItem(*sensor, scsBuildReset(0), statusInto(statuses)));
    for (const uint8_t status : {0x01, 0x02, 0x05}) device->offer(Pipe::Reply, {status, 0x04});

    ASSERT_TRUE(eventually([&] { return statuses.size() == 2; }));
    EXPECT_THAT(statuses.all(), ElementsAre(42u, 43u));
}

TEST_P(Transfers, AreHeldBackAndThenSentInOrder) {
    change([](SensorDevice& d) { d.queues.hold = true; });
    const size_t before = host.counts().transfers;
    send({});
    settle();
    EXPECT_EQ(host.counts().transfers, before);

    device->answer();
    device->answer();
    change([&](SensorDevice& d) {
        d.queues.hold = false;
        EXPECT_OK(scsCommandReset(*sensor, 0));
    });
    EXPECT_THAT(device->requests(), ElementsAre(Bytes{0x1B}, Bytes{5, 10, 0}));
}

TEST_P(Transfers, ACaptureLetsOnlyTwoCommandsThrough) {
    change([](SensorDevice& d) { d.capture.locked = true; });
    EXPECT_STATUS(46u, scsCommandLock(*sensor));
    device->answer();
    EXPECT_OK(scsCommandGetFingerStatus(*sensor));
    device->answer();
    EXPECT_OK(scsCommandStopPrint(*sensor));

    EXPECT_OK(scsSensorStopFpRead(*sensor));
    device->answer();
    EXPECT_OK(scsCommandLock(*sensor));
    EXPECT_THAT(device->requests(), ElementsAre(Bytes{23}, Bytes{4}, Bytes{27}));
}

TEST_P(Transfers, EachFailureHasItsStatus) {
    for (const ScsWorkItemId id : {ScsWorkItemId::Noop, ScsWorkItemId::DbInfoGet, ScsWorkItemId::SensorOpen}) {
        EXPECT_STATUS(221u, scsSensorExecute(*sensor, scsCommandAlloc(id)));
    }
    device->offer(Pipe::Reply, {});
    EXPECT_STATUS(1u, scsCommandLock(*sensor));

    device->answer();
    host.inject(Pipe::Request, {.status = sim::TransferStatus::Aborted});
    EXPECT_STATUS(19u, scsCommandLock(*sensor));

    device->offer(Pipe::Reply, {0x01, 0x04, 0x77});
    EXPECT_EQ(*scsCommandSendRawSync(*sensor, Bytes{0x63}, 8), (SecretBytes{0x01, 0x04, 0x77}));
}

TEST_P(Transfers, ManyThreadsEachGetTheirOwnReplies) {
    host.unplug();
    clock.advance(60000);
    attach(std::make_shared<sim::Sensor>("sorvix-430"));

    std::vector<std::thread> threads;
    for (uint32_t address = 0x100; address < 0x110; address += 4) {
        threads.emplace_back([this, address] {
            for (uint32_t round = 0; round < 50; ++round) {
                ASSERT_OK(scsCommandPoke(*sensor, address, 4, address + round));
                ASSERT_EQ(scsCommandPeek(*sensor, address, 4).valueOr(0), address + round);
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
}

TEST_P(Transfers, ShutDownEndsWhatIsDueAndRefusesWhatComesLater) {
    const Inbox<PalStatus> statuses;
    send(statusInto(statuses));
    stop();
    EXPECT_THAT(statuses.all(), ElementsAre(10001u));
    EXPECT_STATUS(KSR_STATUS_SENSOR_NOT_OPEN, scsCommandLock(*sensor));
    EXPECT_STATUS(KSR_STATUS_NO_SYSTEM, scsClientCreateSync(*subsystem));
    EXPECT_STATUS(KSR_STATUS_NO_SYSTEM, scsSensorSimulatePnpAction(*subsystem, host.path(), 1));
}

INSTANTIATE_TEST_SUITE_P(, Transfers, testing::Values(Rig::Threading::ServiceThread, Rig::Threading::CallersPump),
                         [](const auto& run) { return run.index == 0 ? "ServiceThread" : "CallersPump"; });

TEST(Service, ABodyWhoseCallerGaveUpNeverRuns) {
    Rig rig;
    std::atomic<bool> gaveUp = false;
    scsPost(*rig.subsystem, ScsWorkItemId::Noop, [&] {
        for (; !gaveUp; std::this_thread::yield()) rig.clock.advance(100);
    });
    bool ran = false;
    EXPECT_STATUS(PAL_STATUS_TIMEOUT, scsRun(*rig.subsystem, [&] {
                      ran = true;
                      return PAL_STATUS_SUCCESS;
                  }));
    gaveUp = true;
    rig.settle();
    EXPECT_FALSE(ran);
}

TEST(Service, ABodyThatHasBegunIsWaitedFor) {
    Rig rig;
    rig.clock.setSpeed(0);
    const auto slow = [&]() -> Result<int> {
        rig.clock.advance(2 * kScsTimeout);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return 7;
    };
    EXPECT_EQ(scsRun(*rig.subsystem, slow).valueOr(0), 7);
}

}  // namespace
}  // namespace ksr::test
