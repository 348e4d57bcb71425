// Calibration against the simulated sensor, whose optima are planted.
#include <gmock/gmock.h>

#include "client/sensor.h"
#include "pal/device/device_path.h"
#include "scs/calibration/calibration.h"
#include "scs/calibration/last_cal.h"
#include "scs/calibration/step.h"
#include "scs/calibration/tables/cal_rows.h"
#include "scs/capture/baselines.h"
#include "scs/capture/get_print.h"
#include "scs/config/patches.h"
#include "scs/sensor_settings.h"
#include "tests/support/sensor_rig.h"
#include "tests/support/test_clock.h"

namespace ksr::test {
namespace {

// A rig whose sensor is already plugged in and open when a test gets it, so the first calibration
// run has taken place, or stored results have been loaded in its stead. Tests that need a fault or
// a setting during that run must arrange it before they construct the rig.
struct CalibratedRig : SensorRig {
    explicit CalibratedRig(const sim::Profile& profile) : SensorRig(profile) { plugAndOpen(); }

    ScsSensor& scs() { return *ksrSafeGetSensor(sensor)->scs; }
    std::string key() { return *palSensorGetRegistryPath(host.path()); }

    // Read through the device's own access function and returned as a copy, so a test can hold it
    // against the results of a later run. The device must have results by then, since the pointer
    // is not checked.
    CalResults results() {
        return *scsOnDevice(scs(), [](SensorDevice& on) -> Result<CalResults> { return *on.calibration.results; });
    }

    // A failed load is ignored: the caller then gets results without groups, which is how a test
    // sees that nothing was stored.
    CalResults stored() {
        CalResults loaded;
        calResultsLoadLastCal(loaded, key());
        return loaded;
    }

    // What a capture puts into the front end's registers.
    sim::Optima applied() {
        // Must come first, because the registers hold the calibrated values only after a baseline
        // has been prepared.
        EXPECT_OK(scsSensorPrepareBaseline(scs()));
        sim::Registers registers = device->registers();
        const auto at = [&](uint32_t address, int shift = 0, uint32_t mask = 0xFF) {
            return static_cast<int>(registers[address] >> shift & mask);
        };
        if (device->profile().pelmo()) {
            // This family has four values to compare, and the members left out become 0. The gain
            // sits in bits 2 to 5 of its register, so 0x34 there reads as 13.
            return {at(0x30000348, 8), at(0x3000034C, 8), at(0x30000324), at(0x30000320, 2, 0xF)};
        }
        return {at(0x200C, 8), at(0x2010, 8), at(0x30042108), at(0x30042120), at(0x300420C8), at(0x2014, 16)};
    }

    // The two wake-on-event optima are cleared because they travel in the parameter block, not in
    // these registers, and applied() leaves them 0.
    sim::Optima frontEndOptima() {
        sim::Optima optima = device->optima();
        optima.woeThreshold = optima.woeGain = 0;
        return optima;
    }
};

class CalibrationOf : public testing::TestWithParam<const char*> {};
INSTANTIATE_TEST_SUITE_P(Families, CalibrationOf, testing::Values("sorvix-430", "tulmar", "pelmo-51"), nameOfProfile);

TEST_P(CalibrationOf, FindsEachUnitsOptima) {
    // The unit number selects another set of planted optima, so a run that merely returned fixed
    // values would not pass for all four.
    for (uint32_t unit = 1; unit <= 4; ++unit) {
        CalibratedRig rig(sim::profileNamed(GetParam(), unit));
        EXPECT_EQ(rig.applied(), rig.frontEndOptima()) << "unit " << unit;
        // False is the good answer here: the query turns true when the defaults are in use.
        EXPECT_FALSE(scsSensorIsCalibrationValid(rig.scs()));
        EXPECT_EQ(scsSensorGetCalibrationOutcome(rig.scs()), 0u);
        if (rig.device->profile().pelmo()) continue;

        const sim::Optima optima = rig.device->optima();
        // The gain is byte 37, the middle of the trim word at 36. A type 2 detector has its
        // threshold in the second byte of the word at 40, and type 1 in the first. Type 1 has no
        // measured gain and sends the fixed 0xFA.
        const Bytes block = scsBuildWoeParams(rig.scs(), false)->bytes;
        const bool selfCalibrating = scsSensorIsWoeType2(rig.scs());
        EXPECT_EQ(block[selfCalibrating ? 41 : 40], optima.woeThreshold);
        EXPECT_EQ(block[37], selfCalibrating ? optima.woeGain : 0xFA);
        EXPECT_EQ(rig.device->count(sim::Command::WoeSetup), 1u);
    }
}

TEST_P(CalibrationOf, IsStoredAndServesAfterARestartWithoutARun) {
    CalibratedRig rig(sim::profileNamed(GetParam(), 7));
    const CalResults measured = rig.results();

    // With runs switched off, the right values after the restart can come from the store alone.
    ASSERT_OK(palRegWriteDword(kSensorKey, "calibrationEnable", 0));
    // Clears the prints of the first run, so that the count below covers the restart.
    rig.device->clearLog();
    rig.restart();
    EXPECT_EQ(rig.device->count(sim::Command::GetPrint), 2u) << "the coding pads and the baseline";
    EXPECT_EQ(rig.results().groups, measured.groups);
    EXPECT_EQ(rig.applied(), rig.frontEndOptima());
}

TEST_P(CalibrationOf, FallsBackToDefaultsAfterTwoAttempts) {
    sim::Profile profile = sim::profileNamed(GetParam());
    profile.calibrates = false;
    // One name for each clock and speed that the three profiles use. Just the low byte counts:
    // 0x10D becomes 0x0D, the 13 expected below.
    for (const char* name : {"SO18_SS15_PGA_GAIN_Z0", "SO21_SS15_PGA_GAIN_Z0", "SO24_SS25_PGA_GAIN_Z0"}) {
        ASSERT_OK(palRegWriteDword(R"(SOFTWARE\Kestrune\CAL)", name, 0x10D));
    }
    CalibratedRig rig(profile);

    EXPECT_EQ(rig.applied(), profile.pelmo() ? (sim::Optima{4, 12, 4, 13}) : (sim::Optima{3, 7, 2, 13, 0, 0x83}));
    EXPECT_TRUE(scsSensorIsCalibrationValid(rig.scs()));
    const CalResults results = rig.results();
    EXPECT_EQ(results[CalGroup::CommDet]->status, 17);
    EXPECT_EQ(results[CalGroup::CommDet]->attempts, 2);
    // After a failed measurement the defaults serve both families, but they are written to the
    // store for Pelmo and not for Sorvix.
    EXPECT_EQ(rig.stored()[CalGroup::CommDet].has_value(), profile.pelmo());
}

TEST_P(CalibrationOf, RunsAgainOnRequestWhateverPatchIsLoaded) {
    CalibratedRig rig(sim::profileNamed(GetParam()));
    // Noted beforehand because a run may need another patch, and must put back the one it found.
    const uint32_t basePatch = rig.device->patch().type;
    EXPECT_OK(scsSensorCalibrate(rig.scs(), kUsualCalibrationMode));
    EXPECT_EQ(rig.device->patch().type, basePatch);
    EXPECT_EQ(rig.applied(), rig.frontEndOptima());
    // The run on opening and the one requested above.
    EXPECT_EQ(*scsSensorGetCalibrationRunCount(rig.scs()), 2u);

    // A mode without an entry is not an error: the call succeeds, measures nothing and leaves the
    // defaults in use.
    EXPECT_OK(scsSensorCalibrate(rig.scs(), 5)) << "no entry serves this mode";
    EXPECT_TRUE(scsSensorIsCalibrationValid(rig.scs()));

    ASSERT_OK(scsSensorSetCalibrationMode(rig.scs(), 1));
    EXPECT_STATUS(46, scsSensorCalibrate(rig.scs(), kUsualCalibrationMode));
}

// A sensor that leaves for a moment comes back as the same device, which keeps what it had learned: a run that its
// leaving cut short must not take its results with it.
TEST_P(CalibrationOf, LeftAsItWasWhenTheDeviceGoesInTheMiddleOfARun) {
    TestClock clock;
    CalibratedRig rig(sim::profileNamed(GetParam()));
    const CalResults measured = rig.results();
    clock.setSpeed(0);  // so that the device that goes is still kept when it comes back
    // Leaves the run waiting for a print that does not come, which holds it in the middle until
    // the device is removed.
    rig.device->silence({sim::Command::GetPrint});
    const size_t prints = rig.device->count(sim::Command::GetPrint);
    std::optional<PalStatus> ended;
    // The callback may come from another thread, so the status is written and read under this
    // lock.
    std::mutex mutex;
    ASSERT_OK(scsSensorSetCalibrationMode(rig.scs(), kUsualCalibrationMode));
    scsSensorCalibrate(rig.scs(), [&](PalStatus status) {
        const std::lock_guard lock(mutex);
        ended = status;
    });
    // The removal has to wait until the run has sent its print; earlier, it would not cut a run
    // short.
    ASSERT_TRUE(eventually([&] { return rig.device->count(sim::Command::GetPrint) > prints; }));

    // Cleared before the removal, so that the wait below cannot be met by an older event.
    rig.events.clear();
    ASSERT_OK(::ksrSensorSimulatePnPAction(rig.library.system, rig.host.path().c_str(), KSR_PNP_REMOVAL));
    rig.events.await(KSR_EVENT_SENSOR_DETACHED);
    // The cut-off run must report its end before the device returns. This also makes sure that the
    // callback no longer needs the locals it refers to.
    ASSERT_TRUE(eventually([&] {
        const std::lock_guard lock(mutex);
        return ended.has_value();
    }));
    // Lifted before the arrival, since a device that still kept silent could not finish its start.
    rig.device->silence({});
    ASSERT_OK(::ksrSensorSimulatePnPAction(rig.library.system, rig.host.path().c_str(), KSR_PNP_ARRIVAL));
    rig.awaitReady();
    rig.open();
    EXPECT_EQ(rig.results().groups, measured.groups);
    EXPECT_EQ(rig.applied(), rig.frontEndOptima());
}

TEST_P(CalibrationOf, ARefusedSweepFailsInitialisationAndStoresTheDefaults) {
    // The plain rig is used because the fault must be in place before the device is plugged in,
    // and because this sensor never becomes ready to open. The first two prints pass and the third
    // is refused.
    SensorRig rig(GetParam());
    rig.device->inject({.kind = sim::FaultKind::ErrorStatus, .command = sim::Command::GetPrint, .skip = 2});
    rig.host.plug(rig.device);
    // Waits for either event, so that an unexpected success fails at once and does not run into a
    // time-out.
    EXPECT_EQ(rig.events.await({KSR_EVENT_SENSOR_READY, KSR_EVENT_SENSOR_INIT_FAILED}).id,
              KSR_EVENT_SENSOR_INIT_FAILED);
    // Stops the library first, so that nothing is still writing to the store when it is read.
    rig.library.stop();

    CalResults stored;
    ASSERT_TRUE(calResultsLoadLastCal(stored, *palSensorGetRegistryPath(rig.host.path())));
    EXPECT_TRUE(stored[CalGroup::CommDet]->isDefault);
    EXPECT_TRUE(stored[CalGroup::PgaGain]->isDefault);
}

TEST(CalibrationRun, ARefusedSweepKeepsTheStoredResultsAndRestartsTheDevice) {
    CalibratedRig rig(sim::profileNamed("sorvix-430"));
    const CalResults good = rig.results();
    // Held here so that the device's results can still be read after it has left the active list
    // and the library has stopped.
    const SensorDevicePtr device = *scsDeviceAcquire(rig.scs());
    rig.device->inject({.kind = sim::FaultKind::ErrorStatus, .command = sim::Command::GetPrint, .skip = 1});

    EXPECT_STATUS(19, scsSensorCalibrate(rig.scs(), kUsualCalibrationMode));
    // The restart follows the failed call in its own time, so the test waits for it.
    EXPECT_TRUE(eventually([&] { return device->list != ScsDeviceList::Active; }));
    rig.library.stop();
    // Neither the copy in memory nor the one in the store may take over anything from the broken
    // run.
    EXPECT_EQ(device->calibration.results->groups, good.groups);
    EXPECT_EQ(rig.stored().groups, good.groups);
}

// The simulated front end answers a swept PGA offset with the level 127 + 4 (value - its optimum), which tells from
// each line the value that the sensor gave it. The host reads as many lines as it counts values.
//
// Mode 2 counts the values of each range as mode 1 does: those that the walk from its start by its step reaches up to
// its end. The formula that the firmware's description gives for mode 2 adds one more value for each range whose length
// is not a multiple of its step, which the walk never reaches (here 6 values in place of 4).
TEST(CalibrationSweep, TheSensorSendsALineForEachValueThatTheHostCounts) {
    using enum CalSweep::Mode;
    CalibratedRig rig(sim::profileNamed("sorvix-430"));
    ASSERT_OK(scsSensorLoadCapturePatch(rig.scs()));
    const int optimum = rig.device->optima().pgaOffset;
    constexpr uint32_t kLineSize = 80;

    // Builds a sweep record: the mode, eight words, of which those not given are 0, and then the
    // list, if there is one.
    const auto sweepOf = [](CalSweep::Mode mode, std::array<uint32_t, 8> words, ByteView lists = {}) {
        ByteWriter out;
        out.u32(static_cast<uint32_t>(mode));
        for (const uint32_t word : words) out.u32(word);
        return out.bytes(lists).take();
    };
    // A count of 3, then three words for each value, with the value in the middle. The second,
    // 0x1202, comes back as 2 because the simulated front end goes by its low byte.
    const Bytes list =
        ByteWriter().u32(3).u32(0).u32(7).u32(0xFF00).u32(0).u32(0x1202).u32(0xFF00).u32(0).u32(11).u32(0).take();
    // From 0 by 3 up to 10 gives 0, 3, 6, 9, and the final 2 repeats them. The second case joins 0
    // to 6 by 4, which gives 0 and 4, with 8 to 14 by 5, which gives 8 and 13; the second range
    // has its step ahead of its start.
    const std::pair<Bytes, std::vector<uint32_t>> cases[] = {
        {sweepOf(Range, {0, 3, 10, 0xFFFFFF00, 2}), {0, 3, 6, 9, 0, 3, 6, 9}},
        {sweepOf(TwoRanges, {0, 4, 6, 0xFFFFFF00, 1, 5, 8, 14}), {0, 4, 8, 13}},
        {sweepOf(List, {0, 0, 0, 0, 1}, list), {7, 2, 11}},
    };
    for (const auto& [sweep, values] : cases) {
        ScsScriptWriter script;
        script.sorvixWrite(0x30042008, kSorvixPgaOffset).record(ScsScriptRecord::Sweep, sweep);
        const CalEntry entry{.config = {.firmware = {.major = 4}, .lineSize = kLineSize, .modeMask = kEveryDeviceMode},
                             .records = script.take()};
        const CalStep step = *scsSorvixCalParseEntry(entry);
        // The host's own count sets both the lines asked for and the bytes expected, so a count
        // that differs from the sensor's would show here.
        const auto count = static_cast<uint16_t>(scsCalSweep(step.sweep)->size());
        EXPECT_EQ(count, values.size());

        const Result<Bytes> lines =
            scsSensorCaptureRaw(rig.scs(), count * kLineSize, {.lineCount = count, .set = step.config});
        ASSERT_OK(lines);
        std::vector<uint32_t> sent;
        for (size_t line = 0; line < count; ++line) {
            // Turns the level back into the value. With an optimum of 6, the value 3 gives 127 -
            // 12 = 115, and (115 - 127) / 4 + 6 = 3. The difference can be negative, so the cast
            // comes last.
            sent.push_back(static_cast<uint32_t>(((*lines)[line * kLineSize + kLineHeaderSize] - 127) / 4 + optimum));
        }
        EXPECT_EQ(sent, values);
    }
}

TEST(CalibrationRun, AShortRunMeasuresOnlyWakeOnEventAndOnlyOnce) {
    CalibratedRig rig(sim::profileNamed("sorvix-430"));
    const CalResults full = rig.results();
    ASSERT_OK(scsSensorRequestShortCalibration(rig.scs()));
    // The request is used up by the first run, which takes one sweep; the second is a full run
    // again and takes five. Both leave the same results, since the short one keeps the groups that
    // it does not measure.
    for (const size_t sweeps : {1, 5}) {
        rig.device->clearLog();
        EXPECT_OK(scsSensorCalibrate(rig.scs(), kUsualCalibrationMode));
        EXPECT_EQ(rig.device->count(sim::Command::GetPrint), sweeps);
        EXPECT_EQ(rig.results().groups, full.groups);
    }
}

TEST(CalibrationRun, AFailedDetectorFallsBackOnItsOwn) {
    ASSERT_OK(palRegWriteDword(kSensorKey, "woeMaxVariance", 11));  // the simulated pixels vary by 12
    CalibratedRig rig(sim::profileNamed("tulmar"));
    EXPECT_EQ(rig.applied(), rig.frontEndOptima());
    // The failure stays within its own group: the front end above still has its measured values,
    // and the outcome of the whole is 1.
    EXPECT_EQ(rig.stored()[CalGroup::Woe]->status, 23);
    EXPECT_EQ(scsSensorGetCalibrationOutcome(rig.scs()), 1u);
    const Bytes block = scsBuildWoeParams(rig.scs(), false)->bytes;
    // The detector's defaults, a gain of 0x80 and a threshold of 4, go into the block in place of
    // measured values.
    EXPECT_EQ(block[37], 0x80);
    EXPECT_EQ(block[41], 4);
}

}  // namespace
}  // namespace ksr::test
