#include "scs/calibration/woe_params.h"

#include "pal/settings.h"
#include "scs/calibration/calibration_state.h"

namespace ksr {
namespace {

constexpr DwordSetting kWoeTimer{kSensorKey, "woeTimer", 0x1FFF01F8};
constexpr uint32_t kWoeCalibrationTimer = 0x1FFF1FFF;

// The first word of the block.
constexpr uint32_t kWoeControlWatch = 16;
constexpr uint32_t kWoeControlCalibrate = 640;
constexpr uint32_t kWoeControlExternalClock = 592;
// Its second and its last, which never change.
constexpr uint32_t kWoeSecondWord = 1022;
constexpr uint32_t kWoeLastWord = 824;

struct WoeModel {
    uint32_t flexId;
    std::array<uint32_t, 2> slots;  // the detector's time slots take these in turn
    bool selfCalibrating;
    uint32_t limit;
};

constexpr WoeModel kWoeModels[] = {
    {13, {0x385CAE3, 0x37C2EE3}, false, 10}, {17, {0x385CAE3, 0x37C2EE3}, false, 10},
    {90, {0x385CCE3, 0x3802EE3}, false, 8},  {19, {0x3A9CE18, 0x3ADCE18}, true, 31},
    {32, {0x4341602, 0x2E1B09}, true, 15},   {58, {0x399C618, 0x5DC6E5}, true, 15},
    {59, {0x355A218, 0x5DA2D3}, true, 15},   {91, {0x355A218, 0x5DA2D3}, true, 15},
    {93, {0x355A218, 0x5DA2D3}, true, 15},   {72, {0xF11E98, 0x23C7843}, true, 15},
    {98, {0x1515CB5, 0x2B8A84E}, true, 15},  {99, {0x150F280, 0x1E4A84E}, true, 15},
};
constexpr WoeModel kOtherWoeModel{0, {0x1D818E3, 0x1D818E3}, false, 8};

struct WoeLevelWords {
    uint32_t trim;
    uint32_t threshold;
    bool clamped = false;
};

// The threshold word of a swept detector: its limit in bits 16 and up, its threshold below.
WoeLevelWords sweptWoeLevels(const WoeDetector& detector, uint32_t limit, bool calibrationRun) {
    constexpr uint32_t kTrim = 0x80FA20;
    constexpr uint32_t kHighestLimit = 14;
    // While the host sweeps, the detector is as dull as it can be.
    constexpr uint32_t kSweepLimit = 15;
    constexpr uint32_t kSweepThreshold = 63;
    if (calibrationRun) return {kTrim, kSweepLimit << 16 | kSweepThreshold};
    return {kTrim, std::min(limit + detector.offset, kHighestLimit) << 16 | (detector.threshold + detector.offset)};
}

// The offset comes off the threshold as far as the bounds allow, and what is left of it goes onto the gain.
WoeLevelWords selfCalibratedWoeLevels(const WoeDetector& detector, uint32_t limit, bool calibrationRun) {
    // The gain and the threshold are bits 8 to 15 of their words.
    constexpr uint32_t kTrimBits = 0x800020;
    constexpr uint32_t kThresholdBits = 0x10000FF;
    // The detector starts its own calibration from these.
    constexpr int64_t kCalibrationThreshold = 4;
    constexpr int64_t kCalibrationGain = 0xFF;
    const auto words = [&](int64_t threshold, int64_t gain, bool clamped = false) {
        return WoeLevelWords{kTrimBits | static_cast<uint32_t>(gain) << 8,
                             kThresholdBits | limit << 16 | static_cast<uint32_t>(threshold) << 8, clamped};
    };
    if (calibrationRun) return words(kCalibrationThreshold, kCalibrationGain);
    const int64_t threshold = detector.threshold;
    const int64_t gain = detector.gain;
    if (detector.offset == 0) return words(threshold, gain);

    const CalWoeBounds& bounds = detector.bounds;
    const int64_t lowest = std::max<int64_t>(bounds.lowestThreshold, threshold - bounds.mostThresholdDrop);
    const int64_t shortfall = detector.offset - (threshold - lowest);
    if (shortfall <= 0) return words(threshold - detector.offset, gain);
    const bool fits = shortfall < gain && shortfall <= bounds.mostGainRise && gain + shortfall <= bounds.highestGain;
    return words(lowest, fits ? gain + shortfall : gain, !fits);
}

}  // namespace

Result<WoeParamBlock> scsSorvixBuildWoeParams(const WoeDetector& detector, bool calibrationRun) {
    if (detector.type == 0) return palFail(PAL_STATUS_INVALID_PARAMETER);
    const auto listed = std::ranges::find(kWoeModels, detector.flexId, &WoeModel::flexId);
    const WoeModel& model = listed == std::end(kWoeModels) ? kOtherWoeModel : *listed;
    if (model.selfCalibrating != (detector.type == kSelfCalibratingWoeType)) return palFail(PAL_STATUS_OS_ERROR);
    const WoeLevelWords levels =
        (model.selfCalibrating ? selfCalibratedWoeLevels : sweptWoeLevels)(detector, model.limit, calibrationRun);

    ByteWriter block;
    const auto setting = [&](std::string_view name, uint32_t usual) {
        block.u32(palRegReadDword(kSensorKey, name, usual));
    };
    const uint32_t control = calibrationRun ? kWoeControlCalibrate : kWoeControlWatch;
    block.u32(detector.externalClock ? kWoeControlExternalClock : control).u32(kWoeSecondWord);
    block.u32(calibrationRun ? kWoeCalibrationTimer : kWoeTimer.read()).u32(0);
    size_t slot = 0;
    for (const char* name : {"woeTS0", "woeTS1", "woeTS2", "woeTS3", "woeTS4"}) setting(name, model.slots[slot++ % 2]);
    setting("woeTrim", levels.trim);
    setting("woeThresh", levels.threshold);
    block.u32(0).u32(0).u32(kWoeLastWord);
    return WoeParamBlock{block.take(), levels.clamped};
}

}  // namespace ksr
