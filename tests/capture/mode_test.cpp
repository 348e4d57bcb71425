// The capture modes, the power policy that moves between them, and the raw-data capture.
#include "scs/capture/print_blocks.h"
#include "scs/config/patches.h"
#include "tests/capture/fixture.h"

namespace ksr::test {
namespace {

using testing::Contains;
using testing::Not;

constexpr uint16_t kindOf(PrintBlock block) { return static_cast<uint16_t>(block); }

TEST(CaptureModes, EachSendsItsDetectionBlocksAndGivesTheFinger) {
    const struct {
        const char* profile;
        int32_t mode;
        uint16_t detection;  // the request's last block
        std::vector<uint32_t> events;
    } cases[] = {
        {"sorvix-430", 0, 21, {kRequested, kImage}},
        {"sorvix-430", 1, 11, {kRequested, kImage}},
        {"sorvix-430", 2, 25, {kRequested, kDown, kUp, kImage}},
        {"sorvix-430", 3, 21, {kRequested, kDown, kUp, kImage}},
        {"sorvix-430", 4, 8, {kRequested, kDown, kUp, kImage}},
        {"tulmar", 3, 21, {kRequested, kDown, kUp, kImage}},
        {"tulmar", 4, 24, {kRequested, kDown, kUp, kImage}},
        {"pelmo-52", 0, 36, {kRequested, kImage}},
        {"pelmo-52", 3, 38, {kRequested, kDown, kUp, kImage}},
    };
    setSensorSetting("powerPolicyEnable", 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.profile) + " in mode " + std::to_string(c.mode));
        Desk desk(c.profile);
        desk.setMode(c.mode);
        EXPECT_TRUE(desk.capture().shows(usualFinger()));
        EXPECT_EQ(desk.progress.ids(), c.events);

        std::vector<uint16_t> kinds = desk.prints().at(0).kinds();
        std::erase(kinds, 0);  // padding
        EXPECT_EQ(kinds.back(), c.detection);
    }
}

// A value that names no mode once left a Sorvix capture waiting for ever for lines that nothing started.
TEST(CaptureModes, TheSettingChoosesForAClientThatDoesNotUnlessItNamesNoMode) {
    const struct {
        uint32_t setting;
        uint16_t detection;
        std::vector<uint32_t> events;
    } cases[] = {
        {0, 21, {kRequested, kImage}}, {7, 8, {kRequested, kDown, kUp, kImage}},  // the family's own, 4
    };
    setSensorSetting("powerPolicyEnable", 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting);
        setSensorSetting("captureMode", c.setting);
        Desk desk;
        desk.setMode(-1);
        EXPECT_TRUE(desk.capture().shows(usualFinger()));
        EXPECT_EQ(desk.progress.ids(), c.events);
        std::vector<uint16_t> kinds = desk.prints().at(0).kinds();
        std::erase(kinds, 0);
        EXPECT_EQ(kinds.back(), c.detection);
    }
}

TEST(CaptureModes, AnAbortOfTheHostsWaitOnSorvixGives54) {
    setSensorSetting("powerPolicyEnable", 0);
    for (const char* profile : {"sorvix-430", "tulmar"}) {
        Desk desk(profile);
        desk.setMode(3);
        ASSERT_OK(desk.start());
        desk.progress.await(kRequested);
        desk.abort();
        EXPECT_STATUS(PAL_STATUS_OS_ERROR, desk.outcome().status);
        EXPECT_TRUE(desk.prints().empty());
        desk.expectNextCaptureWorks();
    }
}

TEST(CaptureModes, APatchThatIsLoadedWhileTheHostWaitsDoesNoHarm) {
    setSensorSetting("powerPolicyEnable", 0);
    Desk desk;
    desk.setMode(3);
    ASSERT_OK(desk.start());
    desk.progress.await(kRequested);
    ASSERT_OK(scsSensorLoadFlashPatch(desk.scs()));
    desk.device->queueSwipe({usualFinger()});
    EXPECT_OK(desk.outcome().status);
}

TEST(CaptureModes, WithoutDetectionABareSensorStillEndsInAnImage) {
    setSensorSetting("powerPolicyEnable", 0);
    Desk desk;
    desk.setMode(0);
    ASSERT_OK(desk.start());
    ASSERT_TRUE(eventually([&] {
        desk.jump(300);
        return desk.completed() != 0;
    }));
    const Captured captured = desk.outcome();
    ASSERT_OK(captured.status);
    EXPECT_TRUE(captured.image->quality & KSR_IMAGE_QUALITY_UNUSABLE);
}

TEST(PowerPolicy, ALongWaitSinksToWakeOnEventAndTheFingerBringsItBack) {
    Desk desk;
    ASSERT_OK(desk.start());
    desk.awaitPrints(1);
    desk.jump(100000);
    desk.settle();
    EXPECT_EQ(desk.prints().size(), 1u);

    desk.jump(51000);
    desk.awaitPrints(2);
    EXPECT_THAT(desk.prints()[0].kinds(), Not(Contains(kindOf(PrintBlock::WakeOnEvent))));
    EXPECT_THAT(desk.prints()[1].kinds(), Contains(kindOf(PrintBlock::WakeOnEvent)));
    ASSERT_TRUE(eventually([&] { return desk.host.suspendDelay() == 30000; }));

    desk.device->queueSwipe({usualFinger()});
    EXPECT_TRUE(desk.outcome().shows(usualFinger()));
    EXPECT_THAT(desk.progress.ids(), ElementsAre(kRequested, kDown, kUp, kImage));
    EXPECT_NE(desk.host.suspendDelay(), 30000u);
}

TEST(PowerPolicy, OneThatKeepsTheSensorAwakeHoldsUntilLowPowerIsAskedFor) {
    for (const char* profile : {"sorvix-430", "pelmo-52"}) {
        Desk desk(profile);
        ASSERT_OK(::ksrSensorSetPowerPolicy(desk.sensor, 1));
        ASSERT_OK(desk.start());
        desk.awaitPrints(1);
        desk.jump(200000);
        desk.settle();
        EXPECT_NE(desk.host.suspendDelay(), 30000u);

        ASSERT_OK(::ksrSensorSetPowerState(desk.sensor, 0));
        ASSERT_TRUE(eventually([&] { return desk.host.suspendDelay() == 30000; }));
        desk.abort();
        EXPECT_STATUS(KSR_STATUS_CAPTURE_STOPPED, desk.outcome().status);
        EXPECT_NE(desk.host.suspendDelay(), 30000u);
    }
}

TEST(Ratchet, FalseStartsRaiseTheThresholdsUpToALimitAndForOneCaptureOnly) {
    setSensorSetting("woeRatchetingThreshold2", 2);  // so that it does not matter where ten seconds end
    Desk desk;
    const auto thresholdsOver = [&](int falseStarts) {
        desk.device->clearLog();
        for (int i = 0; i < falseStarts; ++i) desk.device->queueSwipe(falseStart());
        EXPECT_OK(desk.capture().status);
        std::vector<int> thresholds;
        for (const PrintRequest& print : desk.prints()) {
            const Bytes motion = print.block(kindOf(PrintBlock::Motion1));
            EXPECT_EQ(loadU16(motion, 0), loadU16(motion, 2));
            thresholds.push_back(loadU16(motion, 0));
        }
        return thresholds;
    };
    EXPECT_THAT(thresholdsOver(7), ElementsAre(250, 250, 300, 350, 400, 450, 500, 500));
    EXPECT_THAT(thresholdsOver(0), ElementsAre(250));
    setSensorSetting("woeRatchetingEnable", 0);
    EXPECT_THAT(thresholdsOver(3), ElementsAre(250, 250, 250, 250));
}

TEST(Pelmo, AStreamThatStopPrintDoesNotEndHasTheSensorRestarted) {
    Desk desk("pelmo-52");
    desk.device->inject(
        {.kind = sim::FaultKind::ErrorStatus, .command = Command::StopPrint, .status = sim::Status::Ok});
    desk.device->queueSwipe({.picture = usualFinger(), .motion = {.speeds = {0.5f}}, .stallAfterLines = 620});
    desk.host.recordTraffic();
    ASSERT_OK(desk.start());
    size_t streamed = 0;
    ASSERT_TRUE(eventually([&] {
        for (const sim::Traffic& transfer : desk.host.takeTraffic()) {
            if (transfer.pipe == sim::Pipe::Fingerprint) streamed += transfer.data.size();
        }
        return streamed >= desk.opened().session->bufferSize;
    }));
    desk.abort();
    desk.events.await(KSR_EVENT_SENSOR_DETACHED);
}

TEST(RawData, ComesCountedOrAsAStreamAndHoldsTheSensorLikeAnyCapture) {
    Desk desk;
    const ConfigSetPtr set = (*scsDeviceAcquire(desk.scs()))->config.set.get();
    KsrSyncCall<Bytes> counted;
    ASSERT_OK(ksrSensorGetRawData(desk.opened(), {{.lineCount = 3, .set = set}, 4096}, counted.completion()));
    const Result<Bytes> lines = counted.wait(kForever);
    ASSERT_OK(lines);
    EXPECT_EQ(lines->size(), 3 * 288u);
    EXPECT_THAT(desk.progress.ids(), ElementsAre(KSR_EVENT_RAW_DATA_READY));

    std::atomic<int> chunks = 0;
    KsrSyncCall<Bytes> twoChunks;
    ASSERT_OK(ksrSensorGetRawData(desk.opened(), {.onChunk = [&](ByteView) { return ++chunks == 2; }},
                                  twoChunks.completion()));
    EXPECT_OK(twoChunks.wait(kForever));
    EXPECT_EQ(chunks, 2);
    EXPECT_FALSE(desk.device->capturing());

    KsrSyncCall<Bytes> endless;
    ASSERT_OK(ksrSensorGetRawData(desk.opened(), {.onChunk = [](ByteView) { return false; }}, endless.completion()));
    EXPECT_STATUS(PAL_STATUS_ALREADY_QUEUED, desk.start());
    desk.abort();
    EXPECT_STATUS(KSR_STATUS_CANCELLED, endless.wait(0));
    desk.expectNextCaptureWorks();
}

}  // namespace
}  // namespace ksr::test
