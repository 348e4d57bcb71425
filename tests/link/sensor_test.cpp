// A sensor's life from plug-in to close, through the exports alone.

#include <gmock/gmock.h>

#include <fstream>

#include "pal/settings.h"
#include "pal/text.h"
#include "tests/support/sensor_rig.h"
#include "tests/support/test_clock.h"

namespace ksr::test {
namespace {

using testing::ElementsAre;

class EveryPlainSensor : public testing::TestWithParam<const char*>, protected SensorRig {
protected:
    EveryPlainSensor() : SensorRig(GetParam()) {}

    void expectWorking() {
        EXPECT_OK(::ksrSensorLEDSwipeAccepted(sensor));
        EXPECT_TRUE(eventually([&] { return device->leds().lit; }));
    }
};
INSTANTIATE_TEST_SUITE_P(, EveryPlainSensor, testing::Values("sorvix-430", "tulmar", "pelmo-51", "pelmo-52"),
                         nameOfProfile);

TEST_P(EveryPlainSensor, IsAnnouncedAndTellsWhatItIs) {
    host.plug(device);
    ASSERT_TRUE(eventually([&] { return events.ids().size() == 3; }));
    EXPECT_THAT(events.ids(), ElementsAre(2, 3, 9));
    EXPECT_EQ(awaitReady(), 0u);
    ASSERT_OK(::ksrSensorOpenW(library.client, palStrToWide(host.path())->c_str(), &sensor));

    const sim::Profile& profile = device->profile();
    char text[KSR_VERSION_TEXT_SIZE];
    KsrWideChar wideText[KSR_VERSION_TEXT_SIZE];
    ASSERT_OK(::ksrSensorGetVersionA(sensor, text));
    ASSERT_OK(::ksrSensorGetVersionW(sensor, wideText));
    EXPECT_THAT(text, testing::StartsWith(palFormat("%02u.%02u.01.0012 ", profile.major, profile.minor)));
    EXPECT_EQ(*palWideToStr(wideText), text);

    KsrDeviceInfo info{};
    ASSERT_OK(::ksrSensorGetDeviceInfo(sensor, &info));
    EXPECT_EQ(info.firmwareMinor, profile.minor);
    EXPECT_EQ(info.flexId, profile.flexId);
    EXPECT_EQ(info.flashSize, profile.flash.size);
    EXPECT_TRUE(sameBytes(info.serial, profile.serial()));

    KsrSensorUid uid{};
    ASSERT_OK(::ksrSensorGetUID(sensor, &uid));
    EXPECT_EQ(uid.productId, profile.productId);
    EXPECT_THAT(uid.identifier, testing::Contains(testing::Ne(0)));

    uint32_t ac = 9, dc = 9;
    EXPECT_OK(::ksrSensorSetPowerPolicies(sensor, 1, 0));
    EXPECT_STATUS(17, ::ksrSensorSetPowerPolicy(sensor, 2));
    EXPECT_OK(::ksrSensorGetPowerPolicies(sensor, &ac, &dc));
    EXPECT_EQ(std::pair(ac, dc), std::pair(1u, 0u));
    EXPECT_STATUS(17, ::ksrSensorSetPowerState(sensor, 3));
    EXPECT_OK(::ksrSensorEnableSelectiveSuspend(sensor, 1234));
    EXPECT_EQ(host.suspendDelay(), 1234u);
    EXPECT_OK(::ksrSensorDisableSelectiveSuspend(sensor));
}

TEST_P(EveryPlainSensor, PlaysItsLedPatterns) {
    plugAndOpen();
    KsrLedPattern pattern{.blinkRate = 9000, .dutyCycle = 25, .duration = 8};
    ASSERT_OK(::ksrSensorLEDConfig(sensor, KSR_LED_SWIPE_REJECTED, &pattern));
    ASSERT_OK(::ksrSensorLEDGetConfig(sensor, KSR_LED_SWIPE_REJECTED, &pattern));
    EXPECT_EQ(pattern.blinkRate, 4000u) << "at least two blinks";
    EXPECT_STATUS(17, ::ksrSensorLEDConfig(sensor, KSR_LED_INDICATOR, &pattern));

    ASSERT_OK(::ksrSensorLEDSwipeRejected(sensor));
    EXPECT_TRUE(eventually([&] { return device->leds() == sim::LedState{true, 2, 4000, 8000}; }));

    KsrLedOverride indicator{.on = 1, .kind = KSR_LED_NORMAL, .blinkRate = 600, .dutyCycle = 50, .duration = 200};
    ASSERT_OK(::ksrSensorLEDSetIndicatorOverride(sensor, &indicator));
    EXPECT_TRUE(eventually([&] { return device->leds() == sim::LedState{true, 0, 600, 200000}; }));
    indicator = {};
    EXPECT_OK(::ksrSensorLEDGetIndicatorOverride(sensor, &indicator));
    EXPECT_EQ(std::tuple(indicator.on, indicator.kind, indicator.blinkRate), std::tuple(1u, 1u, 600u));

    ASSERT_OK(::ksrSensorLEDIdle(sensor));
    EXPECT_TRUE(eventually([&] { return !device->leds().lit; }));
    EXPECT_STATUS(7, ::ksrSensorLEDGetIndicatorOverride(sensor, &indicator));
}

TEST_P(EveryPlainSensor, ComesBackAfterASuspendAndAfterAnUnplug) {
    plugAndOpen();
    uint32_t policy = 0;
    ASSERT_OK(::ksrPrepareForSuspend(library.system));
    EXPECT_STATUS(358, ::ksrSensorGetPowerPolicies(sensor, &policy, &policy));
    ASSERT_OK(::ksrPrepareForResume(library.system));
    ASSERT_OK(::ksrSensorSimulatePnPAction(library.system, host.path().c_str(), KSR_PNP_ARRIVAL));
    awaitReady();
    close();
    open();
    expectWorking();

    host.unplug();
    events.await(KSR_EVENT_SENSOR_DETACHED);
    KsrHandle other = 0;
    EXPECT_STATUS(19, ::ksrSensorOpenA(library.client, host.path().c_str(), &other));
    KsrDeviceInfo info;
    EXPECT_STATUS(200, ::ksrSensorGetDeviceInfo(sensor, &info));

    host.replug();
    awaitReady();
    close();
    open();
    expectWorking();
    const KsrHandle closed = sensor;
    close();
    EXPECT_STATUS(14, ::ksrSensorClose(closed));
}

TEST_P(EveryPlainSensor, SurvivesAnUnplugAtEachTransferOfItsInitialisation) {
    host.plug(device);
    awaitReady();
    const size_t transfers = host.counts().transfers;

    for (size_t cut = 1; cut <= transfers; ++cut) {
        SCOPED_TRACE(cut);
        host.unplug();
        library.restart();  // so that each is a first initialisation
        host.unplugAtTransfer(cut);
        events.clear();
        ASSERT_OK(::ksrClientEventsAddCallback(library.client, EventRecorder::record, &events));
        host.plug(device);
        ASSERT_TRUE(eventually([&] { return !host.plugged() || std::ranges::count(events.ids(), 3u) != 0; }));
        host.unplugAtTransfer(0);
    }
    host.replug();
    restart();
    expectWorking();
}

class OneSensor : private TestClock, public testing::Test, protected SensorRig {
protected:
    using TestClock::advance;
};

TEST_F(OneSensor, TwoHundredPlugCyclesLeaveNoHandleBehind) {
    for (int cycle = 0; cycle < 200; ++cycle) {
        plugAndOpen();
        host.unplug();
        events.await(KSR_EVENT_SENSOR_DETACHED);
        close();
    }
    EXPECT_EQ(host.counts().opens, 200u);
}

TEST_F(OneSensor, APipeTimeOutLosesItUntilItsRestart) {
    plugAndOpen();
    host.inject(sim::Pipe::Reply, {.status = sim::TransferStatus::TimedOut});
    EXPECT_NE(::ksrSensorLock(sensor), PAL_STATUS_SUCCESS);
    events.await(KSR_EVENT_SENSOR_DETACHED);
    close();
    KsrHandle failed = 0;
    EXPECT_STATUS(19, ::ksrSensorOpenA(library.client, host.path().c_str(), &failed));

    advance(5001);
    awaitReady();
    open();
    EXPECT_OK(::ksrSensorLock(sensor));
}

TEST_F(OneSensor, AFailedStepIsReportedOnceAndTriedAgainAfterARestart) {
    device->inject({.kind = sim::FaultKind::ErrorStatus, .command = sim::Command::GetStartInfo});
    host.plug(device);
    ASSERT_TRUE(eventually([&] { return events.ids().size() >= 3; }));
    EXPECT_THAT(events.ids(), ElementsAre(2, 4, 1));
    events.clear();
    advance(5001);
    EXPECT_EQ(awaitReady(), 0u);
}

TEST_F(OneSensor, OneThatIsStillStreamingIsStoppedFirst) {
    device->inject(
        {.kind = sim::FaultKind::ErrorStatus, .command = sim::Command::SpiTransfer, .status = sim::Status::Streaming});
    plugAndOpen();
    EXPECT_EQ(device->count(sim::Command::GetStartInfo), 2u);
    KsrDeviceInfo info{};
    ASSERT_OK(::ksrSensorGetDeviceInfo(sensor, &info));
    EXPECT_EQ(info.flashSize, 0x80000u) << "the passing failure was not remembered as a missing flash";
}

// Silent to the STOP_PRINT that is to end the capture, the sensor holds up nothing while the library waits, and it is
// lost; the library starts it afresh, and it is ready with its flash known. An hour later it still is.
TEST_F(OneSensor, OneSilentToItsStopIsLostAndThenStartedAfresh) {
    device->inject({.kind = sim::FaultKind::LeftStreaming, .status = sim::Status::Busy});
    device->inject({.kind = sim::FaultKind::Ignored, .command = sim::Command::StopPrint});
    host.plug(device);
    ASSERT_TRUE(eventually([&] { return device->count(sim::Command::StopPrint) == 1; }));
    KsrHandle matcher = 0;
    EXPECT_OK(::ksrMatcherOpen(library.client, KSR_MATCHER_M1, &matcher));
    EXPECT_OK(::ksrMatcherClose(matcher));

    events.await(KSR_EVENT_SENSOR_DETACHED);  // the transport gives up on the reply
    advance(10001);                           // the time that a lost sensor is set aside for
    EXPECT_EQ(awaitReady(), 0u);
    open();
    KsrDeviceInfo info{};
    ASSERT_OK(::ksrSensorGetDeviceInfo(sensor, &info));
    EXPECT_EQ(info.flashSize, 0x80000u);

    events.clear();
    advance(3600000);
    EXPECT_OK(::ksrSensorLEDSwipeAccepted(sensor));
    EXPECT_TRUE(eventually([&] { return device->leds().lit; }));
    EXPECT_TRUE(events.ids().empty());
}

TEST_F(OneSensor, OnlyItsFirstInitialisationIsALongOneAndIsLogged) {
    ASSERT_OK(palRegWriteDword(R"(SOFTWARE\Kestrune\ksn130\ResetLog)", "Enable", 1));
    ASSERT_OK(palRegWriteString(R"(SOFTWARE\Kestrune\ksn130\ResetLog)", "FilePath", "resets.txt"));
    plugAndOpen();
    device->clearLog();
    ASSERT_OK(::ksrSensorResumeFromSelectiveSuspend(sensor));
    awaitReady();
    EXPECT_EQ(device->count(sim::Command::GetStartInfo), 0u);
    EXPECT_OK(::ksrSensorLock(sensor)) << "the handle stayed bound";

    std::stringstream log;
    log << std::ifstream("resets.txt").rdbuf();
    EXPECT_THAT(log.str(),
                testing::AllOf(testing::StartsWith("Time: 2"), testing::EndsWith(" start_status = 0x00000000\n\n")));
}

TEST_F(OneSensor, ALateCallbackHearsOfItAndMayRemoveItself) {
    plugAndOpen();
    struct Once {
        static void KSR_CALL hear(KsrHandle client, void* context, const KsrEvent* event) {
            char* const path = ksrEventGetDataStringA(event);
            static_cast<Once*>(context)->paths.push_back(path);
            ksrEventFreeDataString(path);
            EXPECT_OK(::ksrClientEventsRemoveCallback(client, hear, context));
        }
        std::vector<std::string> paths;
    } once;
    ASSERT_OK(::ksrClientEventsAddCallback(library.client, Once::hear, &once));
    host.unplug();
    events.await(KSR_EVENT_SENSOR_DETACHED);
    EXPECT_THAT(once.paths, ElementsAre(host.path()));

    const KsrEvent imageReady{KSR_EVENT_IMAGE_READY, 0, 4, reinterpret_cast<void*>(7)};
    EXPECT_EQ(ksrEventGetDataStringA(&imageReady), nullptr);
    EXPECT_EQ(ksrEventGetDataStringW(&imageReady), nullptr);
}

TEST(WithoutAServiceThread, BlockingCallsBringASensorUp) {
    sim::Host host;
    host.plug(std::make_shared<sim::Sensor>("sorvix-430"));
    const Library library(KSR_STARTUP_NO_SERVICE_THREAD);
    KsrHandle sensor = 0;
    ASSERT_TRUE(eventually([&] { return ::ksrSensorOpenA(library.client, host.path().c_str(), &sensor) == 0; }));
    EXPECT_OK(::ksrSensorLock(sensor));
}

}  // namespace
}  // namespace ksr::test
