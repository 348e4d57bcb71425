/*
 * Gives access to the parameters by number through one table that ties each id to a field, a kind
 * and a range. Reading goes straight to the field; writing either clamps and stores the value or
 * hands it to a mode function that changes a group of fields. Version, revision and texts are
 * constants outside the table, which is how a write to them is recognised as read-only.
 */
#include "mss/matchers/ksrm1/parameters.h"

#include <algorithm>
#include <climits>

#include "mss/matchers/ksrm1/geometry.h"
#include "mss/matchers/ksrm1/modes.h"

namespace ksr::m1 {
namespace {

constexpr int kVersionId = 11;
constexpr int kRevisionId = 12;
constexpr int kCopyrightId = 13;

constexpr int kVersion = 0x00040001;
constexpr int kRevision = 11;

// The range applies to plain fields only; the kind is what callers are told about the parameter.
struct Rule {
    ParameterKind kind;
    int lowest;
    int highest;
};

constexpr Rule kAny{ParameterKind::Number, INT_MIN, INT_MAX};
constexpr Rule kCount{ParameterKind::Number, 0, INT_MAX};
constexpr Rule kByte{ParameterKind::Number, 0, UINT8_MAX};
// The full range lets a switch keep the number it was given, so -1 is stored as -1 and counts as
// on.
constexpr Rule kSwitch{ParameterKind::Switch, INT_MIN, INT_MAX};

struct Entry {
    int id;
    int Parameters::* field;
    Rule rule;
    // When set, this function replaces the clamped store and receives the value unchanged.
    Status (*setMode)(int, Parameters&) = nullptr;
};

using P = Parameters;

// Order matters to a caller that sets several ids. Id 1000 resets most other fields, and 210, 220
// and 1000 all rewrite 20021 and 20022, so single values should follow the modes. Ids must be
// unique, since the search stops at the first match.
constexpr Entry kEntries[] = {
    {110, &P::extractionMode, kAny, m1SetExtractionMode},
    {kThresholdId, &P::threshold, kCount},
    {201, &P::largestRotation, {ParameterKind::Number, 0, kHalfTurn}},
    {210, &P::speedMode, kAny, m1SetSpeedMode},
    {kPairTableModeId, &P::pairTableMode, kAny, m1SetPairTableMode},
    {300, &P::mergeThreshold, kCount},
    {1000, &P::preset, kAny, m1ApplyPreset},
    {10000, &P::poorUncertainty, kByte},
    {10001, &P::binariseByDensity, kSwitch},
    {10002, &P::spare, {ParameterKind::Number, 0, 3}},
    {10003, &P::denseRadius, kCount},
    {10004, &P::middleRadius, kCount},
    {10005, &P::sparseRadius, kCount},
    {10006, &P::denseFrom, kByte},
    {10007, &P::sparseBelow, kByte},
    {10008, &P::pixelContrastFloor, kByte},
    {10009, &P::blockContrastFloor, kByte},
    {10010, &P::orientedBelow, kByte},
    {10011, &P::coherentBelow, kByte},
    {10012, &P::repairPasses, kCount},
    {10013, &P::extraSmoothingCap, kByte},
    {10014, &P::extraSmoothingStart, kByte},
    {10015, &P::extraSmoothingBase, kCount},
    {10016, &P::extraSmoothingGain, kCount},
    {10017, &P::thinningPasses, kCount},
    {10018, &P::dropFacingPairs, kSwitch},
    {10019, &P::testTexture, kSwitch},
    {10020, &P::mostMinutiae, kCount},
    {10021, &P::writeQualities, kSwitch},
    {10022, &P::writeSingularPoints, kSwitch},
    {10023, &P::mostSingularPoints, kCount},
    {10024, &P::writeCoresOnly, kSwitch},
    {10025, &P::writeMap, kSwitch},
    {10026, &P::localMeanRadius, kCount},
    {10027, &P::deviationRadius, kCount},
    {10028, &P::densityRadius, kCount},
    {10029, &P::densitySmoothingRadius, kCount},
    {10030, &P::orientationRadius, kCount},
    {10031, &P::repairRadius, kCount},
    {10032, &P::extraSmoothingRadius, kCount},
    {10033, &P::uncertaintyRadius, kCount},
    {10034, &P::squaredDifferences, kSwitch},
    {10035, &P::fillMaskHoles, kSwitch},
    {10036, &P::growMask, kSwitch},
    {10037, &P::smoothMore, kSwitch},
    {10038, &P::maskRadius, kCount},
    {11000, &P::reportUncertainty, kSwitch},
    {20000, &P::lengthTolerance, kCount},
    {20001, &P::angleTolerance, kCount},
    {20003, &P::firstBudget, kCount},
    {20004, &P::secondBudget, kCount},
    {20005, &P::shortestPair, kCount},
    {20006, &P::longestPair, kCount},
    {20007, &P::coreTolerance, kCount},
    {20008, &P::coreDivisor, kCount},
    {20009, &P::coreSlack, kCount},
    {20010, &P::qualityTolerance, kCount},
    {20011, &P::qualityDivisor, kCount},
    {20012, &P::normaliseAbove, kCount},
    {20013, &P::normaliseTo, kCount},
    {20014, &P::swapFrom, kCount},
    {20015, &P::swapTo, kCount},
    {20016, &P::weighImageQuality, kSwitch},
    {20017, &P::weighMinutiaQuality, kSwitch},
    {20018, &P::weighMap, kSwitch},
    {20019, &P::weighCore, kSwitch},
    {20020, &P::groupCandidates, kSwitch},
    {20021, &P::scoreScale, kAny},
    {20022, &P::scoreOffset, kAny},
};

// Null means that the id has no field, though it may still name a constant.
const Entry* entryOf(int id) {
    const Entry* const entry = std::ranges::find(kEntries, id, &Entry::id);
    return entry == std::end(kEntries) ? nullptr : entry;
}

}  // namespace

std::optional<ParameterKind> m1ParamKind(int id) {
    // Texts and constants are asked for first because they have no entry in the table.
    if (m1GetText(id)) return ParameterKind::Text;
    if (id == kVersionId || id == kRevisionId) return ParameterKind::ReadOnlyNumber;
    if (const Entry* const entry = entryOf(id)) return entry->rule.kind;
    return std::nullopt;
}

std::optional<int> m1GetParam(int id, const Parameters& parameters) {
    if (id == kVersionId) return kVersion;
    if (id == kRevisionId) return kRevision;
    // A mode reads back as the number last accepted, even if a field of its group has been changed
    // singly since.
    if (const Entry* const entry = entryOf(id)) return parameters.*entry->field;
    return std::nullopt;
}

// The views point at string literals, so they stay valid for as long as the program runs.
std::optional<std::string_view> m1GetText(int id) {
    if (id == kProductNameId) return "Kestrune M1 v4";
    if (id == kCopyrightId) return "Copyright (c) Kestrune. All rights reserved.";
    return std::nullopt;
}

Status setParameter(int id, int value, Parameters& parameters) {
    const Entry* const entry = entryOf(id);
    // An id that has a kind but no entry is one of the constants.
    if (!entry) return m1ParamKind(id) ? Status::ReadOnly : Status::UnknownParameter;
    if (entry->setMode) return entry->setMode(value, parameters);
    // Clamping is not reported: 300 for id 10000 is stored as 255, -5 for id 200 as 0, and both
    // return Ok.
    parameters.*entry->field = std::clamp(value, entry->rule.lowest, entry->rule.highest);
    return Status::Ok;
}

}  // namespace ksr::m1
