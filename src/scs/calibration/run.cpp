#include "scs/calibration/run.h"

#include "pal/device/device_path.h"
#include "scs/calibration/evaluations.h"
#include "scs/calibration/last_cal.h"
#include "scs/capture/get_print.h"
#include "scs/config/patches.h"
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

class CalibrationRun {
public:
    CalibrationRun(ScsSensor& sensor, SensorDevice& device)
        : sensor_(sensor),
          device_(device),
          state_(device.calibration),
          tables_(device.isPelmo() ? scsPelmoCalTables() : scsSorvixCalTables()),
          settings_{device.settings.flexId, device.settings.soClock, device.settings.swipeSpeed,
                    device.settings.bitDepth},
          woeOnly_(!device.isPelmo() && state_.shortRunRequested) {}

    PalStatus run() {
        start();
        const PalStatus status = kCalibrationEnable.read() == 1 ? calibrate() : reload();
        if (status != PAL_STATUS_SUCCESS) fallBack();

        results().outcome = status;
        if (!device_.isPelmo()) state_.outcome = woeCalibrated_ && status == PAL_STATUS_SUCCESS ? 0 : 1;
        state_.mode = 0;
        state_.done = true;
        ++state_.runCount;
        return status == PAL_STATUS_SUCCESS ? status : palFail(PAL_STATUS_SENSOR_NOT_FOUND);
    }

private:
    CalResults& results() { return *state_.results; }

    // What is about to be measured is forgotten, so that it does not shape the captures that measure it.
    void start() {
        const CalDefaultsRow& row = scsCalDefaultsLookup(tables_.defaults, spiVoltageOf(device_), settings_);
        if (kNoLimitCheck.read() == 0) limits_ = row.limits;
        state_.woeBounds = row.woeBounds;
        state_.done = false;

        if (!state_.results) state_.results = calResultsCreate(device_.family, settings_, row.defaults);
        results()[CalGroup::Woe].reset();
        if (!woeOnly_) results().groups = {};
    }

    PalStatus reload() {
        load();
        return PAL_STATUS_SUCCESS;
    }

    PalStatus calibrate() {
        state_.shortRunRequested = false;
        PAL_TRY(loadPatch());
        if (!woeOnly_) PAL_TRY(device_.isPelmo() ? calibratePelmo() : calibrateSorvix());
        if (!device_.isPelmo()) PAL_TRY(calibrateWoe());
        PAL_TRY(scsSensorRestoreBasePatch(sensor_));

        if (!frontEndCalibrated_) useFrontEndDefaults();
        // A Sorvix sensor's stored record stays that of its last good run.
        if (frontEndCalibrated_ || device_.isPelmo()) save();
        return PAL_STATUS_SUCCESS;
    }

    PalStatus loadPatch() {
        PAL_TRY_ASSIGN(const bool loaded, scsSensorLoadPatch(sensor_, {kCalibrationPatch}));
        return loaded ? PAL_STATUS_SUCCESS : scsSensorLoadPatch(sensor_, {kCapturePatch}).status();
    }

    PalStatus calibrateSorvix() {
        PAL_TRY(measureFrontEnd(CalGroup::CommDet, scsSorvixCalCommDet));
        PAL_TRY(measureFrontEnd(CalGroup::PgaOffset, scsSorvixCalPgaOffset));
        PAL_TRY(measureFrontEnd(CalGroup::Adc, scsSorvixCalAdc));
        return measureFrontEnd(CalGroup::PgaGain, scsSorvixCalPgaGain);
    }

    PalStatus calibratePelmo() {
        PAL_TRY(measureFrontEnd(CalGroup::CommDet, scsPelmoCalCommDet));
        useDefaults(CalGroup::Adc);
        return measureFrontEnd(CalGroup::PgaGain, scsPelmoCalPgaGain);
    }

    PalStatus calibrateWoe() {
        ScsDeviceSettings& settings = device_.settings;
        const uint32_t type = settings.woeType;
        woeCalibrated_ = type == 0;  // there is nothing to calibrate
        if (type == 0) return PAL_STATUS_SUCCESS;

        const auto evaluate = [type](const CalStep& step, CalResults& into) {
            return scsSorvixCalWoe(step, into, type);
        };
        PAL_TRY_ASSIGN(woeCalibrated_, measure(CalGroup::Woe, evaluate));
        if (!woeCalibrated_) useDefaults(CalGroup::Woe);

        const CalValueSet& levels = results()[CalGroup::Woe]->inUse();
        settings.woe.value = settings.defaultWoeThreshold = levels[CalValue::WoeThreshold];
        const bool fixedGain = woeCalibrated_ && type != kSelfCalibratingWoeType;
        state_.woeGain = fixedGain ? kUsualWoeGain : levels[CalValue::WoeGain];
        return PAL_STATUS_SUCCESS;
    }

    PalStatus measureFrontEnd(CalGroup group, const CalEvaluation& evaluate) {
        PAL_TRY_ASSIGN(const bool found, measure(group, evaluate));
        frontEndCalibrated_ &= found;
        return PAL_STATUS_SUCCESS;
    }

    // False when the step has no entry, or no attempt gave values to trust.
    Result<bool> measure(CalGroup group, const CalEvaluation& evaluate) {
        const std::optional<ScsDeviceTraits> traits = scsDeviceTraits(device_);
        const CalEntry* const entry =
            traits ? scsCalPickEntry(tables_.entries, *traits, settings_, state_.mode, group) : nullptr;
        if (!entry || entry->lineCount == 0) return false;
        PAL_TRY_ASSIGN(CalStep step,
                       device_.isPelmo() ? scsPelmoCalParseEntry(*entry) : scsSorvixCalParseEntry(*entry));
        step.limits = limits_;

        for (uint16_t attempt = 1; attempt <= kCalAttempts; ++attempt) {
            PAL_TRY_ASSIGN(step.lines, capture(step));
            const PalStatus verdict = evaluate(step, results());
            CalGroupRecord& record = calResultsGetGroup(results(), group);
            record.status = static_cast<uint16_t>(verdict);
            record.attempts = attempt;
            if (verdict == PAL_STATUS_SUCCESS) return true;
        }
        return false;
    }

    // With the results of the steps before it in force.
    Result<Bytes> capture(const CalStep& step) {
        const ScsGetPrintParams params{.lineCount = step.entry.lineCount,
                                       .calibrated = true,
                                       .flags = device_.isPelmo() ? kCaptureNoImmediateCull : 0u,
                                       .set = step.config};
        return scsSensorCaptureRaw(sensor_, step.entry.lineCount * step.entry.config.lineSize, params);
    }

    void fallBack() {
        palTolerate(scsSensorStopFpRead(sensor_));
        if (load()) return;
        useFrontEndDefaults();
        save();
    }

    void useDefaults(CalGroup group) { calResultsGetGroup(results(), group).isDefault = true; }

    // These values were found for each other, so they stand or fall together.
    void useFrontEndDefaults() {
        for (const CalGroup group : {CalGroup::CommDet, CalGroup::Adc, CalGroup::PgaGain}) useDefaults(group);
        if (!device_.isPelmo()) useDefaults(CalGroup::PgaOffset);
    }

    bool load() {
        const Result<std::string> key = palSensorGetRegistryPath(device_.path);
        return key.ok() && calResultsLoadLastCal(results(), *key);
    }

    void save() {
        const Result<std::string> key = palSensorGetRegistryPath(device_.path);
        if (key.ok()) calResultsSaveLastCal(results(), *key);
    }

    ScsSensor& sensor_;
    SensorDevice& device_;
    ScsCalibrationState& state_;
    const CalTables& tables_;
    const CalSettings settings_;
    const bool woeOnly_;
    CalLimits limits_;
    bool frontEndCalibrated_ = true;  // so far
    bool woeCalibrated_ = false;
};

}  // namespace

PalStatus scsDeviceCalibrate(ScsSensor& sensor, SensorDevice& device) { return CalibrationRun(sensor, device).run(); }

}  // namespace ksr
