// A command's way to the sensor and back.
#include <future>

#include "scs/commands/send.h"
#include "scs/device/sensor_device.h"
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

// Sends its commands at once, and waits in its run state for their replies, as sensor control's own items do.
class AskingItem final : public WorkItem {
public:
    AskingItem(ScsSensorPtr sensor, size_t commands, Inbox<PalStatus> answers)
        : WorkItem(ScsWorkItemId::Lock), sensor_(std::move(sensor)), askers_(commands), answers_(std::move(answers)) {}

    void run() override {
        for (size_t i = 0; i < askers_.size(); ++i) {
            if (outcomes_[i]) continue;
            const auto reply = askers_[i].ask(*sensor_, scsCommandAlloc(ScsWorkItemId::Lock));
            if (reply) outcomes_[i] = reply->status();
        }
        if (!std::ranges::all_of(outcomes_, &std::optional<PalStatus>::has_value)) {
            return setRunState(WorkItemRunState::Waiting);
        }
        for (const std::optional<PalStatus> status : outcomes_) answers_.add(*status);
        finish();
    }

private:
    const ScsSensorPtr sensor_;
    std::vector<ScsAwaitingAsker> askers_;
    std::vector<std::optional<PalStatus>> outcomes_{askers_.size()};
    const Inbox<PalStatus> answers_;
};

enum class End { Reply, Failure };

struct LateEnds {
    const char* name;
    std::vector<End> ends;  // of the commands, in order
    std::vector<PalStatus> statuses;
};

// Sensor control whose pump the test can hold back, with one scripted device that answers when the test says.
class HeldPumpRig : public Rig {
protected:
    HeldPumpRig() { clock.setSpeed(0); }

    // Until the pump is let go, nothing of sensor control runs: the test's thread is the pumping thread.
    std::unique_lock<std::recursive_mutex> holdPump() { return std::unique_lock(subsystem->pumpMutex); }

    bool transportEndedAll() {
        const SensorDevicePtr held = *scsDeviceAcquire(*sensor);
        return std::ranges::all_of(held->queues.commands, [](const ScsTransfer& transfer) {
            return transfer.request->finished() && transfer.reply->finished();
        });
    }

    // Queues an item that sends `commands` at once, and waits until the first of them has been written.
    Inbox<PalStatus> ask(size_t commands) {
        const size_t sent = device->requests().size();
        const Inbox<PalStatus> answers;
        palWorkItemQueue(subsystem->queue, std::make_shared<AskingItem>(sensor, commands, answers));
        EXPECT_TRUE(eventually([&] { return device->requests().size() == sent + 1; }));
        return answers;
    }

    void awaitWritten(size_t number) {
        ASSERT_TRUE(eventually([&] { return device->requests().size() == number; })) << "command " << number;
    }

    std::shared_ptr<ScriptedDevice> device = attachScripted();
};

// A pump that comes late finds transfers that the transport ended in time, and the deadlines of their commands passed
// since. What the transport ended counts, and not the time-out that the late pump might see first.
class LatePump : public testing::TestWithParam<LateEnds>, public HeldPumpRig {
protected:
    void end(End how, size_t number) {
        awaitWritten(number);
        if (how == End::Reply) return device->answer();
        ASSERT_TRUE(eventually([&] { return host.endWaiting(Pipe::Reply, sim::TransferStatus::Aborted); }));
    }
};

INSTANTIATE_TEST_SUITE_P(, LatePump,
                         testing::Values(LateEnds{"Reply", {End::Reply}, {PAL_STATUS_SUCCESS}},
                                         LateEnds{"TransportFailure", {End::Failure}, {PAL_STATUS_SENSOR_NOT_FOUND}},
                                         LateEnds{"ReplyAndTransportFailure",
                                                  {End::Reply, End::Failure},
                                                  {PAL_STATUS_SUCCESS, PAL_STATUS_SENSOR_NOT_FOUND}}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_P(LatePump, LetsNoDeadlineBeatWhatTheTransportEndedInTime) {
    // And the same an hour later, when every deadline is far from where the clock began.
    for (const Millis later : {Millis{0}, Millis{3600000}}) {
        clock.advance(later);
        const size_t sent = device->requests().size();
        const Inbox<PalStatus> answers = ask(GetParam().ends.size());
        {
            const auto pump = holdPump();
            for (size_t i = 0; i < GetParam().ends.size(); ++i) end(GetParam().ends[i], sent + i + 1);
            ASSERT_TRUE(eventually([&] { return transportEndedAll(); }));
            clock.advance(kScsTimeout + 1);
        }
        ASSERT_TRUE(eventually([&] { return answers.size() == GetParam().ends.size(); }));
        EXPECT_THAT(answers.all(), testing::ElementsAreArray(GetParam().statuses)) << "an hour later: " << (later != 0);
    }
}

// The sensor answered one command and was pulled out while another waited, both before the late pump came. The reply
// counts; the command that was still out ends as one whose device has gone, and not as a time-out. The same an hour
// later, on the sensor plugged in again.
class LatePumpAfterARemoval : public testing::Test, public HeldPumpRig {};

TEST_F(LatePumpAfterARemoval, KeepsTheReplyAndEndsTheRestAsGone) {
    for (const Millis later : {Millis{0}, Millis{3600000}}) {
        clock.advance(later);
        const size_t sent = device->requests().size();
        const Inbox<PalStatus> answers = ask(2);
        std::future<void> unplugged;
        {
            const auto pump = holdPump();
            awaitWritten(sent + 1);
            device->answer();
            awaitWritten(sent + 2);
            // The host tells the library of the removal on a thread of its own, which the held pump must not block.
            unplugged = std::async(std::launch::async, [&] { host.unplug(); });
            ASSERT_TRUE(eventually([&] { return !host.plugged() && transportEndedAll(); }));
            clock.advance(kScsTimeout + 1);
        }
        unplugged.wait();
        ASSERT_TRUE(eventually([&] { return answers.size() == 2; }));
        EXPECT_THAT(answers.all(), testing::ElementsAre(PAL_STATUS_SUCCESS, PAL_STATUS_SENSOR_NOT_FOUND))
            << "an hour later: " << (later != 0);
        ASSERT_TRUE(heard(ScsEventId::Detached));
        device = attachScripted();
    }
}

// A command queued from a thread other than the pumping one is handed to the transport when its item runs, and its
// reply comes to the completion later: the item does not wait for it, so a sensor that says nothing holds up nothing
// else.
class QueuedFromAnotherThread : public testing::Test, public HeldPumpRig {};

TEST_F(QueuedFromAnotherThread, LeavesTheServiceFreeWhileTheReplyIsAwaited) {
    const Inbox<PalStatus> answers;
    ASSERT_TRUE(scsSensorQueueWorkItem(*sensor, scsCommandAlloc(ScsWorkItemId::Lock), statusInto(answers)).ok());
    awaitWritten(1);
    const Inbox<bool> ran;
    scsPost(*subsystem, ScsWorkItemId::Noop, [ran] { ran.add(true); });
    EXPECT_TRUE(eventually([&] { return ran.size() == 1; })) << "the service waited for the sensor's reply";
    // Whichever way it went, the command ends once its sensor has gone.
    clock.advance(kScsTimeout + 1);
    host.unplug();
    EXPECT_TRUE(eventually([&] { return answers.size() == 1; }));
}

// Once shut-down has closed the queue, the command cannot go, and the caller hears so rather than a success whose
// completion never comes.
TEST_F(QueuedFromAnotherThread, FailsOnceTheQueueIsClosed) {
    subsystem->queue.close();
    const Inbox<PalStatus> answers;
    EXPECT_STATUS(PAL_STATUS_FAILED,
                  scsSensorQueueWorkItem(*sensor, scsCommandAlloc(ScsWorkItemId::Lock), statusInto(answers)));
    EXPECT_TRUE(device->requests().empty());
    EXPECT_EQ(answers.size(), 0u) << "a completion after a failed post";
}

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
