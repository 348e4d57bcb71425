/*
 * Keeps groups of parameters consistent when a mode or a preset changes. A preset starts from the
 * defaults, keeps a short list of current settings and then copies one column of the tuning table.
 * The speed mode, the pair table mode and the preset together select a scale and an offset, so a
 * change to one of these three ends with a new calibration. Unknown values are refused before
 * anything is written.
 */
#include "mss/matchers/ksrm1/modes.h"

#include <algorithm>
#include <iterator>

namespace ksr::m1 {
namespace {

// Speed modes index the calibration lines directly, so another mode needs another line in each row
// of both tables.
constexpr int kModeCount = 3;

// The presets that differ from the defaults; each row below has one column for each.
constexpr int kTunedPresets[] = {200, 300, 400, 500, 600, 700, 900, 1000, 1100};

// A row with too few values still compiles and fills the rest with zeros, so a new preset needs a
// value in each row.
struct Tuning {
    int Parameters::* field;
    int values[std::size(kTunedPresets)];
};

// Columns follow the order of kTunedPresets: preset 600 is the fifth, so it gets budgets of 650
// and 1300. In each column the second budget is twice the first, normaliseTo is twice
// normaliseAbove, and coreDivisor is the square of coreTolerance, as with 34 and 1156.
constexpr Tuning kTunings[] = {
    {&Parameters::poorUncertainty, {120, 110, 120, 120, 90, 120, 120, 120, 120}},
    {&Parameters::denseFrom, {145, 102, 145, 130, 147, 147, 130, 130, 130}},
    {&Parameters::sparseBelow, {115, 92, 110, 115, 125, 126, 115, 115, 115}},
    {&Parameters::pixelContrastFloor, {19, 19, 19, 19, 17, 19, 19, 19, 19}},
    {&Parameters::orientedBelow, {185, 196, 196, 180, 196, 185, 130, 196, 196}},
    {&Parameters::dropFacingPairs, {1, 1, 1, 1, 0, 1, 1, 1, 1}},
    {&Parameters::localMeanRadius, {6, 4, 4, 4, 4, 16, 4, 4, 4}},
    {&Parameters::deviationRadius, {128, 128, 128, 128, 128, 16, 128, 128, 128}},
    {&Parameters::orientationRadius, {24, 12, 12, 12, 12, 12, 20, 16, 12}},
    {&Parameters::repairRadius, {12, 12, 12, 12, 12, 12, 20, 16, 12}},
    {&Parameters::extraSmoothingRadius, {12, 12, 12, 12, 12, 12, 20, 12, 12}},
    {&Parameters::uncertaintyRadius, {20, 12, 12, 12, 12, 12, 12, 16, 12}},
    {&Parameters::squaredDifferences, {1, 0, 1, 0, 0, 0, 0, 0, 0}},
    {&Parameters::fillMaskHoles, {1, 0, 1, 0, 0, 0, 0, 0, 0}},
    {&Parameters::growMask, {0, 0, 0, 0, 0, 0, 0, 0, 1}},
    {&Parameters::smoothMore, {0, 0, 0, 0, 0, 0, 1, 0, 0}},
    {&Parameters::lengthTolerance, {12, 14, 12, 12, 13, 13, 16, 14, 13}},
    {&Parameters::angleTolerance, {9, 10, 9, 9, 9, 9, 9, 9, 9}},
    {&Parameters::firstBudget, {150, 150, 150, 150, 650, 150, 150, 150, 150}},
    {&Parameters::secondBudget, {300, 300, 300, 300, 1300, 300, 300, 300, 300}},
    {&Parameters::shortestPair, {20, 10, 20, 20, 35, 25, 20, 20, 20}},
    {&Parameters::longestPair, {150, 300, 150, 200, 300, 220, 150, 150, 150}},
    {&Parameters::coreTolerance, {30, 30, 30, 30, 34, 34, 30, 30, 30}},
    {&Parameters::coreDivisor, {900, 900, 900, 900, 1156, 1156, 900, 900, 900}},
    {&Parameters::coreSlack, {40, 40, 40, 40, 45, 45, 40, 40, 40}},
    {&Parameters::normaliseAbove, {100, 50, 100, 100, 100, 300, 130, 70, 100}},
    {&Parameters::normaliseTo, {200, 100, 200, 200, 200, 600, 260, 140, 200}},
    {&Parameters::weighCore, {0, 0, 0, 0, 0, 1, 0, 0, 0}},
};

struct ScoreLine {
    int scale;
    int offset;
};

// One line for each speed mode.
struct Calibration {
    int preset;
    ScoreLine largeTables[kModeCount];
    ScoreLine smallTables[kModeCount];
};

// This table decides which presets exist. Those without a tuning column, such as 100, run on the
// defaults and differ in their score lines at most; 800, 810 and 1200 share the lines of preset 0.
constexpr Calibration kCalibrations[] = {
    {0, {{929, 2898}, {880, 1362}, {535, 1360}}, {{788, 2361}, {764, -57}, {461, 32}}},
    {100, {{1015, 3821}, {971, 2197}, {578, 1792}}, {{1000, 0}, {955, -3075}, {573, -3092}}},
    {200, {{2200, -6318}, {2006, -8725}, {1153, -5571}}, {{1492, -5578}, {1249, -7476}, {750, -4592}}},
    {300, {{2391, -1822}, {2394, -6096}, {1317, -3111}}, {{2069, -6435}, {1714, -7682}, {903, -2123}}},
    {400, {{1640, -793}, {1428, -1627}, {876, -1178}}, {{1122, -744}, {978, -3189}, {636, -2218}}},
    {500, {{1470, 572}, {1332, -315}, {857, -890}}, {{1153, 262}, {1045, -1938}, {686, -2762}}},
    {600, {{1475, 894}, {1365, -1052}, {903, -1894}}, {{1151, -2015}, {1027, -4866}, {694, -5109}}},
    {700, {{739, 894}, {629, -714}, {419, -1819}}, {{977, -2462}, {782, -4637}, {569, -5802}}},
    {800, {{929, 2898}, {880, 1362}, {535, 1360}}, {{788, 2361}, {764, -57}, {461, 32}}},
    {810, {{929, 2898}, {880, 1362}, {535, 1360}}, {{788, 2361}, {764, -57}, {461, 32}}},
    {900, {{578, 4669}, {553, 2698}, {406, -1609}}, {{642, -750}, {585, -4490}, {391, -5905}}},
    {1000, {{1911, -3207}, {1766, -5212}, {1047, -4266}}, {{1541, -3387}, {1384, -6392}, {826, -4858}}},
    {1100, {{1514, -528}, {1378, -2507}, {783, -1512}}, {{1095, -729}, {933, -3172}, {644, -5583}}},
    {1200, {{929, 2898}, {880, 1362}, {535, 1360}}, {{788, 2361}, {764, -57}, {461, 32}}},
};

// A null result also serves as the test for an unknown preset.
const Calibration* calibrationOf(int preset) {
    const Calibration* const found = std::ranges::find(kCalibrations, preset, &Calibration::preset);
    return found == std::end(kCalibrations) ? nullptr : found;
}

bool isMode(int mode) { return mode >= 0 && mode < kModeCount; }

// The defaults, but for what no preset has a say in.
Parameters untuned(const Parameters& current) {
    Parameters result;
    // The element type is spelled out because these members belong to different base structs, so
    // their pointers have different types until converted. A field missing from this list, such as
    // mostMinutiae, goes back to its default when a preset is applied.
    for (int Parameters::* const kept : std::initializer_list<int Parameters::*>{
             &Parameters::threshold, &Parameters::largestRotation, &Parameters::mergeThreshold,
             &Parameters::reportUncertainty, &Parameters::extractionMode, &Parameters::writeQualities,
             &Parameters::writeMap, &Parameters::speedMode, &Parameters::weighMinutiaQuality, &Parameters::weighMap,
             &Parameters::pairTableMode}) {
        result.*kept = current.*kept;
    }
    return result;
}

}  // namespace

Status m1SetExtractionMode(int mode, Parameters& parameters) {
    if (!isMode(mode)) return Status::BadValue;
    parameters.extractionMode = mode;
    // Mode 0 turns both on, mode 1 keeps the qualities alone, and mode 2 turns both off. This
    // overrides switches that were set singly before.
    parameters.writeMap = mode < 1;
    parameters.writeQualities = mode < 2;
    return Status::Ok;
}

Status m1SetSpeedMode(int mode, Parameters& parameters) {
    if (!isMode(mode)) return Status::BadValue;
    parameters.speedMode = mode;
    parameters.weighMap = mode < 1;
    parameters.weighMinutiaQuality = mode < 2;
    // Each speed mode adds up different evidence, so the score needs the line that belongs to the
    // new mode.
    return m1CalibrateScore(parameters);
}

Status m1SetPairTableMode(int mode, Parameters& parameters) {
    constexpr int kSmallFirstBudget = 150;
    constexpr MatchingParameters kDefaults;
    if (mode != 0 && mode != kSmallPairTables) return Status::BadValue;
    parameters.pairTableMode = mode;
    // Small tables get 150 and 300 records, the others the default 700 and 1400. This replaces
    // budgets that a preset has chosen: after preset 600, mode 0 raises 650 to 700.
    parameters.firstBudget = mode == kSmallPairTables ? kSmallFirstBudget : kDefaults.firstBudget;
    parameters.secondBudget = 2 * parameters.firstBudget;
    parameters.swapFrom = kDefaults.swapFrom;
    parameters.swapTo = kDefaults.swapTo;
    return m1CalibrateScore(parameters);
}

Status m1ApplyPreset(int preset, Parameters& parameters) {
    // The check comes before the reset, so a refused preset leaves the parameters as they were.
    if (!calibrationOf(preset)) return Status::BadValue;
    parameters = untuned(parameters);
    parameters.preset = preset;
    if (const int* const column = std::ranges::find(kTunedPresets, preset); column != std::end(kTunedPresets)) {
        for (const Tuning& tuning : kTunings) parameters.*tuning.field = tuning.values[column - kTunedPresets];
    }
    // Calibration comes last because it reads the new preset along with the two modes that were
    // kept.
    return m1CalibrateScore(parameters);
}

Status m1CalibrateScore(Parameters& parameters) {
    const Calibration* const calibration = calibrationOf(parameters.preset);
    if (!calibration || !isMode(parameters.speedMode)) return Status::BadValue;
    const auto& lines =
        parameters.pairTableMode == kSmallPairTables ? calibration->smallTables : calibration->largeTables;
    // A scale or offset set by hand is overwritten here, so such values must be set after the
    // modes and the preset.
    parameters.scoreScale = lines[parameters.speedMode].scale;
    parameters.scoreOffset = lines[parameters.speedMode].offset;
    return Status::Ok;
}

}  // namespace ksr::m1
