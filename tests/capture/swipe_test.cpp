// Captures through the exports, on each chip family.
#include <filesystem>

#include "scs/config/patches.h"
#include "scs/device/identity.h"
#include "scs/sensor_settings.h"
#include "tests/capture/fixture.h"

namespace ksr::test {
namespace {

class EveryFamily : public testing::TestWithParam<const char*>, public Desk {
protected:
    EveryFamily() : Desk(GetParam()) {}

    bool pelmo() const { return device->profile().pelmo(); }
    size_t linesInFirstChunk() const { return pelmo() ? 601 : 310; }

    // Starts a capture whose swipe stops after that many lines, and waits until the sensor has got that far.
    void stallAfter(size_t lines, size_t linesAfterStop = 0) {
        device->queueSwipe({.picture = usualFinger(),
                            .motion = {.speeds = {0.5f}},
                            .stallAfterLines = lines,
                            .linesAfterStop = linesAfterStop});
        ASSERT_OK(start());
        ASSERT_TRUE(eventually([&] { return device->queuedSwipes() == 0; }));
    }
};

INSTANTIATE_TEST_SUITE_P(, EveryFamily, testing::Values("sorvix-430", "tulmar", "pelmo-51", "pelmo-52"), nameOfProfile);

TEST_P(EveryFamily, ASwipeGivesItsEventsInOrderAndAnImageOfTheFinger) {
    const Captured captured = capture();
    ASSERT_OK(captured.status);
    EXPECT_THAT(progress.ids(), ElementsAre(kRequested, kDown, kUp, kImage));
    EXPECT_TRUE(captured.shows(usualFinger()));
    EXPECT_FALSE(captured.shows(sim::Finger(8).impression(1)));
    EXPECT_FALSE(device->capturing());
    EXPECT_TRUE(std::filesystem::is_empty(".")) << "a picture was written that nobody asked for";
}

TEST_P(EveryFamily, AFingerThatComesLateIsWaitedForAndASecondRequestIsRefused) {
    ASSERT_OK(start());
    progress.await(kRequested);
    jump(20000);

    setMode(0);  // must not reach the capture that runs
    EXPECT_STATUS(PAL_STATUS_ALREADY_QUEUED, start());
    device->queueSwipe({usualFinger()});
    EXPECT_TRUE(outcome().shows(usualFinger()));
    EXPECT_THAT(progress.ids(), ElementsAre(kDown, kUp, kImage));
    EXPECT_EQ(completed(), 0u);
}

TEST_P(EveryFamily, ATouchThatIsNoSwipeIsPassedOverInSilence) {
    device->queueSwipe(falseStart());
    EXPECT_TRUE(capture().shows(usualFinger()));
    EXPECT_EQ(prints().size(), 2u);
    EXPECT_THAT(progress.ids(),
                testing::AllOf(testing::Contains(kRequested).Times(1), testing::Contains(kError).Times(0)));

    ASSERT_OK(::ksrSetParam(library.client, KSR_PARAM_KEEP_DISCARDED, 1));
    const Captured kept = capture(falseStart());
    ASSERT_OK(kept.status);
    EXPECT_TRUE(kept.image->quality & KSR_IMAGE_QUALITY_DISCARD);
}

TEST_P(EveryFamily, AnAbortEndsTheWaitForAFinger) {
    abort();  // of nothing
    ASSERT_OK(start());
    awaitPrints(1);
    abort();
    ASSERT_EQ(completed(), 1u);
    EXPECT_STATUS(KSR_STATUS_CAPTURE_STOPPED, outcome().status);
    EXPECT_EQ(progress.await(kError).status, KSR_STATUS_CAPTURE_STOPPED);
    EXPECT_FALSE(device->capturing());
    expectNextCaptureWorks();
}

// The test holds the service thread, and gives the capture its steps one by one.
TEST_P(EveryFamily, AnAbortAfterAnyStepGives501) {
    ImageDataSubsystem& ids = *library.system->ids;
    for (int steps = 0;; ++steps) {
        device->clearSwipes();
        device->queueSwipe({usualFinger()});
        progress.clear();
        ASSERT_OK(scsRun(scs().subsystem, [&] {
            PAL_TRY(start());
            const WorkItemPtr item = ids.queue.front();
            const SensorDevicePtr bound = *scsDeviceAcquire(scs());
            for (int taken = 0; taken < steps && !item->finished();) {
                palWorkItemRun(*item);
                if (item->runState() != WorkItemRunState::Waiting) ++taken;
                for (const WorkItemPtr& other : scs().subsystem.queue.snapshot()) {
                    if (!other->is(ScsWorkItemId::Noop)) palWorkItemRun(*other);
                }
                scsServiceSubmitTransfers(*bound);  // for the commands that the capture awaits
                scsServiceMatchReplies(*bound);
                scsServiceProcessInterruptData(*bound);
                scsServiceProcessFingerprintData(*bound);
            }
            clock.setSpeed(0);  // the sensor's last line is waited for, however busy the machine is
            idsCaptureAbort(opened().session, {});
            palWorkItemRun(*ids.queue.snapshot().back());
            return PAL_STATUS_SUCCESS;
        }));
        const Captured captured = outcome();
        clock.setSpeed(1);
        if (captured.status == PAL_STATUS_SUCCESS) {
            EXPECT_GT(steps, 9);
            EXPECT_TRUE(captured.shows(usualFinger()));
            break;
        }
        ASSERT_EQ(captured.status, KSR_STATUS_CAPTURE_STOPPED) << "after " << steps << " steps";
        const std::vector<uint32_t> told = progress.ids();
        EXPECT_EQ(std::ranges::count(told, kError), 1);
        EXPECT_EQ(std::ranges::count(told, kDown), std::ranges::count(told, kUp));
        EXPECT_FALSE(device->capturing());
    }
}

TEST_P(EveryFamily, AStallAfterTheFirstChunkEndsTheSwipe) {
    stallAfter(linesInFirstChunk() + 20);
    // Time passes only until the sensor is told to stop, lest its last line come too late on a busy machine.
    clock.setSpeed(0);
    ASSERT_TRUE(eventually([&] {
        EXPECT_OK(scsRun(scs().subsystem, [&] {
            if (device->count(Command::StopPrint) == 0) clock.advance(1000);
            return PAL_STATUS_SUCCESS;
        }));
        return !scsSensorIsLocked(scs());
    }));
    clock.setSpeed(1);
    const Captured captured = outcome();
    ASSERT_OK(captured.status);
    EXPECT_GT(captured.image->rows, 100u);
    EXPECT_EQ(device->count(Command::StopPrint), 1u);
    expectNextCaptureWorks();
}

TEST_P(EveryFamily, AnEarlierStallWaitsUntilItIsAborted) {
    stallAfter(100);
    jump(10000);
    settle();
    EXPECT_EQ(completed(), 0u);
    EXPECT_TRUE(device->capturing());

    abort();
    EXPECT_STATUS(KSR_STATUS_CAPTURE_STOPPED, outcome().status);
    EXPECT_THAT(progress.ids(), ElementsAre(kRequested, kDown, kError, kUp));
    expectNextCaptureWorks();
}

// The sensor answers STOP_PRINT before it has sent its last lines. The test holds the service thread until the capture
// has taken that reply and done what it does next, and only then lets the lines come: a capture that gave up its reads
// at once would leave them in the sensor, for the next one.
TEST_P(EveryFamily, NothingOfAnAbortedSwipeReachesTheNextCapture) {
    const size_t stall = linesInFirstChunk() - 20;
    stallAfter(stall, 200);
    clock.setSpeed(0);  // the sensor's last line is waited for, however busy the machine is
    ImageDataSubsystem& ids = *library.system->ids;
    ASSERT_OK(scsRun(scs().subsystem, [&] {
        const WorkItemPtr capture = ids.queue.front();
        idsCaptureAbort(opened().session, {});
        palWorkItemRun(*ids.queue.snapshot().back());
        while (device->count(Command::StopPrint) == 0 && !capture->finished()) palWorkItemRun(*capture);
        if (!capture->finished()) palWorkItemRun(*capture);  // what it does once it has the reply
        clock.advance(sim::kLateLinesDelay);
        return PAL_STATUS_SUCCESS;
    }));
    EXPECT_STATUS(KSR_STATUS_CAPTURE_STOPPED, outcome().status);
    clock.setSpeed(1);
    EXPECT_FALSE(device->capturing()) << "the sensor still holds lines";

    // For a baseline, and in mode 0, reading is on before GET_PRINT arrives: lines left in the sensor would come first.
    setMode(0);
    for (size_t skip = 0; skip < 8; ++skip) host.inject(sim::Pipe::Request, {.delay = 20}, skip);
    const sim::Picture otherFinger = sim::Finger(10).impression(1);
    const Captured next = capture({otherFinger});
    EXPECT_TRUE(next.shows(otherFinger));
    EXPECT_FALSE(next.shows(usualFinger()));

    // Nor in its baseline, whose lines are numbered from 1: Sorvix takes a fresh one before every capture.
    const Result<uint32_t> highest = scsOnDevice(scs(), [](const SensorDevice& bound) -> Result<uint32_t> {
        constexpr size_t kNumberAt = 2;
        const ScsDataBlock& lines = bound.capture.baselines.lines;
        uint32_t found = 0;
        for (size_t at = 0; at < lines.data.size(); at += lines.elementSize) {
            found = std::max<uint32_t>(found, loadU16(lines.data, at + kNumberAt));
        }
        return found;
    });
    ASSERT_OK(highest);
    EXPECT_LT(*highest, stall);
}

// A removal aborts the capture as an application would, which asks only a USB sensor's capture (interface type 1) to
// stop; the removal itself stops any other, whose held-back reads might never end it. Either way the device's reads
// have failed and the handle has lost its device, and a capture that waits for a finger or prints still sends
// STOP_PRINT on its way out, so it ends with the sensor's loss (19 from the failed reads, or 200 from the handle), and
// not with 501. Only USB sensors can be opened here, so the other road is taken by a sensor that is said to be of
// another type. docs/capture.md gives the reasons.
//
// What it tells apart, and what it cannot: an abort that leaves the capture of another type alone fails the type-0
// rows, whose capture never ends. On a USB sensor it cannot tell the application's abort from a plain stop with the
// sensor's loss, which is what a removal did before: by the time either reaches the capture the handle has lost its
// device, so whatever the capture still sends fails, and both end with 19 or 200: while a finger is awaited, while a
// swipe is read, and (tried by hand) while the capture's LED pattern is unanswered. They would differ only in a
// capture that had nothing left to send on its way out (501 against 200), a state that a removal was not found to
// reach.
TEST_P(EveryFamily, AnUnplugIsAFailureAndNoAbort) {
    for (const uint8_t interfaceType : {kUsbInterfaceType, uint8_t{0}}) {
        for (const bool swiping : {true, false}) {
            SCOPED_TRACE(testing::Message() << "interface type " << int{interfaceType} << ", swiping " << swiping);
            device->clearLog();
            scs().interfaceType = interfaceType;
            if (swiping) {
                stallAfter(100);
            } else {
                ASSERT_OK(start());
                awaitPrints(1);
            }
            host.unplug();
            EXPECT_THAT(outcome().status, testing::AnyOf(PAL_STATUS_SENSOR_NOT_FOUND, KSR_STATUS_SENSOR_NOT_OPEN));
            events.await(KSR_EVENT_SENSOR_DETACHED);
            EXPECT_STATUS(KSR_STATUS_SENSOR_NOT_READY, start());

            close();
            host.replug();
            awaitReady();
            open();
            expectNextCaptureWorks();
        }
    }
}

TEST_P(EveryFamily, ACommandThatFailsIsReportedAsItself) {
    for (const Command command : {Command::GetPrint, pelmo() ? Command::InplacePatch : Command::Patch}) {
        ASSERT_OK(scsSensorUnloadPatch(scs()));
        device->inject({.kind = sim::FaultKind::ErrorStatus, .command = command, .status = sim::Status::BadParameter});
        EXPECT_STATUS(KSR_STATUS_BAD_COMMAND_PARAMETER, capture().status);
        expectNextCaptureWorks();
    }

    // Also when it is the abort that it spoils.
    ASSERT_OK(start());
    ASSERT_TRUE(eventually([&] { return device->capturing(); }));
    device->inject(
        {.kind = sim::FaultKind::ErrorStatus, .command = Command::StopPrint, .status = sim::Status::BadParameter});
    abort();
    EXPECT_STATUS(KSR_STATUS_BAD_COMMAND_PARAMETER, outcome().status);
}

TEST_P(EveryFamily, AnLedEventRestartsTheWaitAndLeavesNoMarkOnTheImage) {
    ASSERT_OK(start());
    awaitPrints(1);
    ASSERT_OK(::ksrSensorLEDSetEvent(sensor, KSR_LED_READY_FOR_SWIPE));
    awaitPrints(2);
    EXPECT_EQ(device->count(Command::Led) + device->count(Command::LedEx) + device->count(Command::LedEx2), 1u);

    device->queueSwipe({usualFinger()});
    EXPECT_OK(outcome().status);
    EXPECT_THAT(progress.ids(), ElementsAre(kRequested, kDown, kUp, kImage));
    EXPECT_EQ(progress.await(kImage).status, 0u);
}

TEST_P(EveryFamily, ASuspendACloseAndAShutDownEachCompleteTheCapture) {
    const auto stoppedBy = [&](const auto& action) {
        ASSERT_OK(start());
        ASSERT_TRUE(eventually([&] { return scsSensorIsLocked(scs()); }));
        action();
        EXPECT_STATUS(KSR_STATUS_CAPTURE_STOPPED, outcome().status);
        EXPECT_FALSE(device->capturing());
    };
    stoppedBy([&] { EXPECT_OK(::ksrPrepareForSuspend(library.system)); });
    ASSERT_OK(::ksrPrepareForResume(library.system));
    ASSERT_OK(::ksrSensorSimulatePnPAction(library.system, host.path().c_str(), KSR_PNP_ARRIVAL));
    awaitReady();
    ASSERT_OK(ksrSensorRebind(ksrSafeGetSensor(sensor)));
    expectNextCaptureWorks();

    stoppedBy([&] { close(); });
    open();
    stoppedBy([&] { library.stop(); });
}

TEST_P(EveryFamily, APatternThatACaptureCutsShortIsShownToItsEndAndThenReadyForSwipe) {
    const auto lasting = [&](uint32_t event, uint32_t seconds) {
        const KsrLedPattern pattern{.blinkRate = 500, .dutyCycle = 50, .duration = seconds};
        ASSERT_OK(::ksrSensorLEDConfig(sensor, event, &pattern));
        ASSERT_OK(::ksrSensorLEDSetEvent(sensor, event));
    };
    lasting(KSR_LED_SWIPE_REJECTED, 100);
    lasting(KSR_LED_READY_FOR_SWIPE, 200);
    jump(60000);
    ASSERT_OK(start());
    awaitPrints(1);
    EXPECT_THAT(device->leds().durationMs, testing::AllOf(testing::Gt(0u), testing::Le(40000u)));

    jump(41000);
    awaitPrints(2);
    EXPECT_EQ(device->leds().durationMs, 200000u);
}

TEST_P(EveryFamily, OneBufferIsEnough) {
    close();
    ASSERT_OK(::ksrSetParam(library.client, KSR_PARAM_CAPTURE_BUFFER_COUNT, 1));
    open();
    EXPECT_TRUE(capture({.picture = usualFinger(), .motion = {.speeds = {0.5f}}}).shows(usualFinger()));
}

TEST(Capture, RefusesWhatItCannotDo) {
    Desk desk;
    EXPECT_STATUS(KSR_STATUS_UNKNOWN_SENSOR, ::ksrSensorAbortFingerprint(desk.library.client));
    EXPECT_STATUS(PAL_STATUS_NULL_ARGUMENT, ::ksrSensorGetFingerprintAsyncW(desk.sensor, nullptr, nullptr, nullptr));
    for (const int32_t mode : {5, -2}) {
        desk.setMode(mode);
        EXPECT_STATUS(PAL_STATUS_INVALID_PARAMETER, desk.start());
    }

    const size_t handles = ksrSafeCount();
    ASSERT_OK(palRegWriteDword(kImagerKey, "IRType", 3));
    KsrHandle second = 0;
    EXPECT_STATUS(PAL_STATUS_NOT_SUPPORTED, ::ksrSensorOpenA(desk.library.client, desk.host.path().c_str(), &second));
    EXPECT_EQ(ksrSafeCount(), handles);
}

TEST(Capture, TheServiceTellsWhatIsQueued) {
    Desk desk;
    const ImageDataSubsystem& ids = *desk.library.system->ids;
    const auto queued = [&] {
        return std::tuple{idsServiceHasCapture(ids), idsServiceHasItem(ids, IdsWorkItemId::GetFingerprint),
                          idsServiceHasItem(ids, IdsWorkItemId::RawDataCapture)};
    };
    EXPECT_EQ(queued(), std::tuple(false, false, false));
    ASSERT_OK(desk.start());
    EXPECT_EQ(queued(), std::tuple(true, true, false));
    desk.abort();
    EXPECT_STATUS(KSR_STATUS_CAPTURE_STOPPED, desk.outcome().status);
    EXPECT_EQ(queued(), std::tuple(false, false, false));
}

TEST(Capture, AnotherHandleOfTheDeviceIsRefusedAndCannotAbortIt) {
    Desk desk;
    ASSERT_OK(desk.start());
    const KsrHandle first = desk.sensor;
    desk.open();
    EXPECT_STATUS(PAL_STATUS_ALREADY_QUEUED, desk.start());
    desk.abort();
    desk.close();

    desk.sensor = first;
    desk.device->queueSwipe({usualFinger()});
    EXPECT_TRUE(desk.outcome().shows(usualFinger()));
}

TEST(Capture, SavesTheImageOnlyUnderThePrefixThatWasGiven) {
    Desk desk;
    ASSERT_OK(::ksrSetParam(desk.library.client, KSR_PARAM_SAVE_RAW_DATA, 0));
    ASSERT_OK(desk.capture({usualFinger()}, std::string(254, 'x').c_str()).status);
    ASSERT_OK(desk.capture({usualFinger()}, "left-").status);
    EXPECT_TRUE(std::filesystem::exists("left-ir.bmp"));

    ASSERT_OK(::ksrSetParam(desk.library.client, KSR_PARAM_SAVE_IMAGE, 0));
    ASSERT_OK(desk.capture({usualFinger()}, "right-").status);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator("."), {}), 1);
}

// The imager once dropped the record that the client had asked for.
TEST(Capture, GivesTheImageADetailRecordWhenTheClientAsks) {
    Desk desk;
    EXPECT_FALSE(desk.capture().image->detail);
    ASSERT_OK(::ksrSetParam(desk.library.client, KSR_PARAM_IMAGE_DETAILS, 1));
    EXPECT_TRUE(desk.capture().image->detail);
}

TEST(Capture, ItsCompletionMayStartTheNextAndAnAbortDoesNotWaitForThat) {
    Desk desk;
    ASSERT_OK(ksrCaptureStart(desk.opened(), [&](const Result<ImagePtr>&) { EXPECT_OK(desk.start()); }));
    desk.abort();
    desk.device->queueSwipe({usualFinger()});
    EXPECT_OK(desk.outcome().status);
}

TEST(Capture, WorksWithoutAServiceThread) {
    sim::Host host;
    const auto device = std::make_shared<sim::Sensor>("sorvix-430");
    host.plug(device);
    Library library(KSR_STARTUP_NO_SERVICE_THREAD);
    KsrHandle sensor = 0;
    ASSERT_TRUE(eventually([&] { return ::ksrSensorOpenA(library.client, host.path().c_str(), &sensor) == 0; }));

    device->queueSwipe({usualFinger()});
    const Result<ImagePtr> image = ksrSensorGetFingerprint(*ksrSafeGetSensor(sensor));
    ASSERT_OK(image);
    EXPECT_TRUE((Captured{.image = *image}.shows(usualFinger())));
}

TEST(Capture, ManyLeaveNothingBehind) {
    Desk desk;
    const size_t handles = ksrSafeCount();
    for (int i = 0; i < 25; ++i) ASSERT_OK(desk.capture().status);
    desk.settle();
    EXPECT_EQ(ksrSafeCount(), handles);
    EXPECT_TRUE(desk.library.system->ids->queue.empty());
    EXPECT_EQ(desk.host.waitingTransfers(sim::Pipe::Fingerprint), 0u);
    EXPECT_EQ(desk.opened().session.use_count(), 1);
}

}  // namespace
}  // namespace ksr::test
