#include "scs/calibration/run.h"

#include "pal/device/device_path.h"
#include "scs/calibration/evaluations.h"
#include "scs/calibration/last_cal.h"
#include "scs/capture/awaited_capture.h"
#include "scs/config/patches.h"
#include "scs/hotplug.h"
#include "scs/sensor_reads.h"

namespace ksr {
namespace {

constexpr DwordSetting kCalibrationEnable{kSensorKey, "calibrationEnable", 1};
constexpr DwordSetting kNoLimitCheck{kSensorKey, "noLimitCheck", 0};
constexpr DwordSetting kSpiVoltage{kSensorKey, "SPIVoltage", 0};

constexpr uint16_t kCalAttempts = 2;

CalSpiVoltage spiVoltageOf(const SensorDevice& device) {
    if (device.isPelmo() || device.driverInfo.get().sensorType != kExternalClockSensorType) return CalSpiVoltage::Usual;
    switch (kSpiVoltage.read()) {
        case 25: return CalSpiVoltage::Low;
        case 33: return CalSpiVoltage::Usual;
        default: return CalSpiVoltage::Unknown;
    }
}

// The steps of both families; each family takes those that nextStep() gives it.
enum class Step {
    SetUp,
    LoadPatch,
    ChooseStages,  // all of them, or only wake-on-event
    CommDet,
    PgaOffset,
    Adc,
    PgaGain,
    Woe,
    TakeWoe,  // into the device's settings
    RestorePatch,
    Save,
    Finish,
    Fail,
    FallBack,  // to what was stored, or to the defaults
};

Step nextStep(Step step, bool pelmo) {
    if (pelmo) {
        switch (step) {
            case Step::SetUp: return Step::LoadPatch;
            case Step::LoadPatch: return Step::CommDet;
            case Step::CommDet: return Step::Adc;
            case Step::Adc: return Step::PgaGain;
            case Step::PgaGain: return Step::RestorePatch;
            default: break;
        }
    }
    return static_cast<Step>(static_cast<int>(step) + 1);
}

class CalibrationItem final : public WorkItem {
public:
    CalibrationItem(ScsSensorPtr sensor, Completion<> completion)
        : WorkItem(ScsWorkItemId::SensorCalibrate), sensor_(std::move(sensor)), done_(std::move(completion)) {}

    void run() override {
        const Result<SensorDevicePtr> device = scsDeviceAcquire(*sensor_);
        if (!device.ok()) {
            // The device has gone, and may come back as it was, before this run.
            if (const SensorDevicePtr gone = held_.lock()) putBack(*gone);
            return complete(device.status());
        }
        if ((*device)->family == ScsChipFamily::None) return complete(palFail(PAL_STATUS_NULL_ARGUMENT));
        device_ = device->get();
        take(*device_);
        device_ = nullptr;
    }

private:
    SensorDevice& device() { return *device_; }
    ScsCalibrationState& state() { return device_->calibration; }
    CalResults& results() { return *state().results; }
    bool pelmo() const { return device_->isPelmo(); }

    void take(SensorDevice& device) {
        if (begun_ && device.init.runMode == ScsInitRunMode::Finishing) {
            dropCapture();
            putBack(device);
            status_ = kCalAborted;
            step_ = Step::Finish;
        }
        switch (step_) {
            case Step::SetUp: return setUp();
            case Step::LoadPatch: return loadPatch();
            case Step::ChooseStages: return goTo(woeOnly_ ? Step::Woe : Step::CommDet);
            case Step::CommDet: return measure(CalGroup::CommDet, pelmo() ? scsPelmoCalCommDet : scsSorvixCalCommDet);
            case Step::PgaOffset: return measure(CalGroup::PgaOffset, scsSorvixCalPgaOffset);
            case Step::Adc: return pelmo() ? takeDefaultAdc() : measure(CalGroup::Adc, scsSorvixCalAdc);
            case Step::PgaGain: return measure(CalGroup::PgaGain, pelmo() ? scsPelmoCalPgaGain : scsSorvixCalPgaGain);
            case Step::Woe: return measureWoe();
            case Step::TakeWoe: return takeWoe();
            case Step::RestorePatch: return restorePatch();
            case Step::Save: return save();
            case Step::Finish: return finishRun();
            case Step::Fail: return fail();
            case Step::FallBack: return fallBack();
        }
    }

    void goTo(Step step) {
        step_ = step;
        setRunState(WorkItemRunState::RunAgain);
    }
    void advance() { goTo(nextStep(step_, pelmo())); }
    void after(PalStatus status) { status == PAL_STATUS_SUCCESS ? advance() : failWith(status); }
    void failWith(PalStatus status) {
        status_ = status;
        goTo(Step::Fail);
    }
    void await() { setRunState(WorkItemRunState::Waiting); }

    // What is about to be measured is forgotten, so that it does not shape the captures that measure it.
    void setUp() {
        settings_ = {device().settings.flexId, device().settings.soClock, device().settings.swipeSpeed,
                     device().settings.bitDepth};
        tables_ = pelmo() ? &scsPelmoCalTables() : &scsSorvixCalTables();
        woeOnly_ = !pelmo() && state().shortRunRequested;
        const CalDefaultsRow& row = scsCalDefaultsLookup(tables_->defaults, spiVoltageOf(device()), settings_);
        if (kNoLimitCheck.read() == 0) limits_ = row.limits;
        state().woeBounds = row.woeBounds;
        before_ = Before{state().results, state().done};
        held_ = device().shared_from_this();
        state().done = false;
        begun_ = true;

        if (!state().results) state().results = calResultsCreate(device().family, settings_, row.defaults);
        results()[CalGroup::Woe].reset();
        if (!woeOnly_) results().groups = {};

        if (kCalibrationEnable.read() == 1) return advance();
        load();  // in place of a run
        goTo(Step::Finish);
    }

    // Only Sorvix has a patch of its own for calibration; docs/calibration.md says why Pelmo loads the capture patch.
    void loadPatch() {
        state().shortRunRequested = false;
        if (!pelmo() && !askedForCalibrationPatch_) {
            const std::optional<Result<bool>> loaded = awaitPatch({kCalibrationPatch});
            if (!loaded) return;
            askedForCalibrationPatch_ = true;
            if (!loaded->ok() || **loaded) return after(loaded->status());
        }
        if (const std::optional<Result<bool>> loaded = awaitPatch({kCapturePatch})) after(loaded->status());
    }

    // Loads the base patch again if this run displaced it.
    void restorePatch() {
        const ScsPatchState& patches = device().patches;
        const bool displaced = patches.previousWasBase && (patches.loaded.typeMask & kBasePatch) == 0;
        if (!displaced && !patchLoad_) return advance();
        if (const std::optional<Result<bool>> loaded = awaitPatch({kBasePatch})) after(loaded->status());
    }

    // A patch, loaded a command at a time while the run waits in its state. Null while it waits.
    std::optional<Result<bool>> awaitPatch(const ScsPatchQuery& query) {
        if (!patchLoad_) {
            patchLoad_ = std::make_unique<ScsAwaitedTask<Result<bool>>>(
                *sensor_, device(), [&query](ScsTaskLink& link) { return scsTaskLoadPatch(link, query); }, waker());
        }
        std::optional<Result<bool>> loaded = patchLoad_->run();
        if (!loaded) {
            palWorkItemTimerSet(*this, patchLoad_->remaining());
            await();
            return std::nullopt;
        }
        patchLoad_.reset();
        return loaded;
    }

    void dropPatchLoad() {
        if (patchLoad_) patchLoad_->cancel();
        patchLoad_.reset();
    }

    void takeDefaultAdc() {
        useDefaults(CalGroup::Adc);
        advance();
    }

    void measureWoe() {
        const uint32_t type = device().settings.woeType;
        if (type == 0) {
            woeCalibrated_ = true;  // there is nothing to calibrate
            return goTo(Step::RestorePatch);
        }
        measure(CalGroup::Woe,
                [type](const CalStep& step, CalResults& into) { return scsSorvixCalWoe(step, into, type); });
    }

    void takeWoe() {
        if (!woeCalibrated_) useDefaults(CalGroup::Woe);
        ScsDeviceSettings& settings = device().settings;
        const CalValueSet& levels = results()[CalGroup::Woe]->inUse();
        settings.woe.value = settings.defaultWoeThreshold = levels[CalValue::WoeThreshold];
        const bool fixedGain = woeCalibrated_ && settings.woeType != kSelfCalibratingWoeType;
        state().woeGain = fixedGain ? kUsualWoeGain : levels[CalValue::WoeGain];
        advance();
    }

    // A step of measuring: its entry, then a capture and its judging, once more when the first attempt fails.
    void measure(CalGroup group, const CalEvaluation& evaluate) {
        if (!stage_) {
            const std::optional<ScsDeviceTraits> traits = scsDeviceTraits(device());
            const CalEntry* const entry =
                traits ? scsCalPickEntry(tables_->entries, *traits, settings_, state().mode, group) : nullptr;
            if (!entry || entry->lineCount == 0) return endStage(group, false);
            Result<CalStep> step = pelmo() ? scsPelmoCalParseEntry(*entry) : scsSorvixCalParseEntry(*entry);
            if (!step.ok()) return failWith(step.status());
            stage_ = *std::move(step);
            stage_->limits = limits_;
            attempts_ = 0;
        }
        if (!capture_) {
            ++attempts_;
            capture_ = std::make_unique<ScsAwaitedCapture>(waker());
        }
        const ScsGetPrintParams params{.lineCount = stage_->entry.lineCount,
                                       .calibrated = true,
                                       .flags = pelmo() ? kCaptureNoImmediateCull : 0u,
                                       .set = stage_->config};
        const uint32_t length = stage_->entry.lineCount * stage_->entry.config.lineSize;
        std::optional<Result<Bytes>> lines = capture_->run(*sensor_, device(), length, params);
        if (!lines) {
            palWorkItemTimerSet(*this, capture_->remaining());
            return await();
        }
        capture_.reset();
        if (!lines->ok()) return failWith(lines->status());
        stage_->lines = **std::move(lines);
        const PalStatus verdict = evaluate(*stage_, results());
        CalGroupRecord& record = calResultsGetGroup(results(), group);
        record.status = static_cast<uint16_t>(verdict);
        record.attempts = attempts_;
        if (verdict == PAL_STATUS_SUCCESS) return endStage(group, true);
        if (attempts_ < kCalAttempts) return setRunState(WorkItemRunState::RunAgain);
        endStage(group, false);
    }

    // `found`: values to trust, rather than no entry or no good attempt.
    void endStage(CalGroup group, bool found) {
        stage_.reset();
        if (group == CalGroup::Woe) {
            woeCalibrated_ = found;
        } else {
            frontEndCalibrated_ &= found;
        }
        advance();
    }

    std::function<void()> waker() {
        return [weak = weak_from_this()] {
            if (const auto self = std::static_pointer_cast<CalibrationItem>(weak.lock())) self->wake();
        };
    }

    void wake() {
        if (finished()) return;
        setRunState(WorkItemRunState::RunAgain);
        sensor_->subsystem.queue.wake();
    }

    void dropCapture() {
        if (capture_) capture_->cancel(*sensor_, device());
        capture_.reset();
        stage_.reset();
        dropPatchLoad();
    }

    void save() {
        if (!frontEndCalibrated_) useFrontEndDefaults();
        // A Sorvix sensor's stored record stays that of its last good run.
        if (frontEndCalibrated_ || pelmo()) store();
        advance();
    }

    void fail() {
        dropCapture();
        palTolerate(scsSensorStopFpRead(*sensor_));
        goTo(device().init.runMode == ScsInitRunMode::Normal ? Step::FallBack : Step::Finish);
    }

    void fallBack() {
        state().done = true;
        state().shortRunRequested = false;
        results().outcome = status_;
        if (!load()) {
            useFrontEndDefaults();
            store();
        }
        status_ = palFail(PAL_STATUS_SENSOR_NOT_FOUND);
        // Initialisation reports its own failure, after telling its clients.
        malfunction_ = device().list != ScsDeviceList::Attached;
        goTo(Step::Finish);
    }

    void finishRun() {
        ScsCalibrationState& calibration = state();
        if (!pelmo()) calibration.outcome = woeCalibrated_ && status_ == PAL_STATUS_SUCCESS ? 0 : 1;
        if (status_ == PAL_STATUS_SUCCESS) {
            calibration.done = true;
            results().outcome = PAL_STATUS_SUCCESS;
        }
        calibration.mode = 0;
        ++calibration.runCount;
        complete(status_);
        // Only now, as it overtakes all that is queued.
        if (malfunction_) scsServiceReportMalfunction(device().subsystem, device().path);
    }

    void complete(PalStatus status) {
        finish();
        if (const Completion<> done = std::exchange(done_, nullptr)) done(status);
    }

    // A run that is given up leaves the device as it found it, with the results that were in force.
    void putBack(SensorDevice& device) {
        if (!before_) return;
        device.calibration.results = std::move(before_->results);
        device.calibration.done = before_->done;
        device.calibration.mode = 0;
        before_.reset();
    }

    void useDefaults(CalGroup group) { calResultsGetGroup(results(), group).isDefault = true; }

    // These values were found for each other, so they stand or fall together.
    void useFrontEndDefaults() {
        for (const CalGroup group : {CalGroup::CommDet, CalGroup::Adc, CalGroup::PgaGain}) useDefaults(group);
        if (!pelmo()) useDefaults(CalGroup::PgaOffset);
    }

    bool load() {
        const Result<std::string> key = palSensorGetRegistryPath(device().path);
        return key.ok() && calResultsLoadLastCal(results(), *key);
    }

    void store() {
        const Result<std::string> key = palSensorGetRegistryPath(device().path);
        if (key.ok()) calResultsSaveLastCal(results(), *key);
    }

    const ScsSensorPtr sensor_;
    Completion<> done_;
    SensorDevice* device_ = nullptr;  // for the length of a turn

    Step step_ = Step::SetUp;
    PalStatus status_ = PAL_STATUS_SUCCESS;
    bool begun_ = false;  // there is a run to give up
    struct Before {
        std::optional<CalResults> results;
        bool done;
    };
    std::optional<Before> before_;  // until the run ends
    std::weak_ptr<SensorDevice> held_;
    bool malfunction_ = false;
    const CalTables* tables_ = nullptr;
    CalSettings settings_{};
    bool woeOnly_ = false;
    CalLimits limits_;
    bool frontEndCalibrated_ = true;  // so far
    bool woeCalibrated_ = false;

    std::optional<CalStep> stage_;
    uint16_t attempts_ = 0;
    std::unique_ptr<ScsAwaitedCapture> capture_;  // with the results of the steps before it in force
    bool askedForCalibrationPatch_ = false;
    std::unique_ptr<ScsAwaitedTask<Result<bool>>> patchLoad_;  // and its slot writes
};

}  // namespace

WorkItemPtr scsMakeCalibrationItem(ScsSensorPtr sensor, Completion<> completion) {
    return std::make_shared<CalibrationItem>(std::move(sensor), std::move(completion));
}

}  // namespace ksr
