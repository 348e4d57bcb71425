#include "scs/calibration/last_cal.h"

#include "pal/settings.h"

namespace ksr {
namespace {

constexpr std::pair<std::string_view, CalValueSet CalGroupRecord::*> kStoredCalSets[] = {
    {"\\Default", &CalGroupRecord::defaults},
    {"\\Chosen", &CalGroupRecord::chosen},
    {"\\Overridden", &CalGroupRecord::overridden},
};

constexpr std::pair<std::string_view, CalCommDetFlag> kStoredCommDetFlags[] = {
    {"InvertImage", kCalInvertImage}, {"CFAdgusted", kCalCfAdjusted},  // stored records spell it so
    {"CF1HalfStep", kCalCf1HalfStep}, {"CF2HalfStep", kCalCf2HalfStep}, {"SplitImageUsed", kCalSplitImageUsed},
};

std::string lastCalKey(std::string_view deviceKey, CalGroup group) {
    constexpr const char* kNames[] = {"CommDet", "PgaOffset", "Adc", "PgaGain", "Woe"};
    return std::string(deviceKey) + "\\LastCal\\" + kNames[static_cast<size_t>(group)];
}

// Calls `visit(name, field)` for the numbers that are stored in the group's own key.
template <class Record, class Visit>
void forEachStoredNumber(CalGroup group, Record& record, Visit&& visit) {
    visit("Status", record.status);
    visit("Attempts", record.attempts);
    if (group == CalGroup::CommDet) {
        visit("Algorithm", record.algorithm);
        visit("GainTableIndexPri", record.gainTableIndex[0]);
        visit("GainTableIndexSec", record.gainTableIndex[1]);
    }
    if (group == CalGroup::Woe) visit("State", record.woeState);
}

void saveCalGroup(const std::string& key, CalGroup group, const CalGroupRecord& record) {
    const auto write = [&](std::string_view name, uint32_t number) {
        palTolerate(palRegWriteDword(key, name, number));
    };
    forEachStoredNumber(group, record, write);
    write("IsDefault", record.isDefault);
    write("IsOverridden", record.isOverridden);
    if (group == CalGroup::CommDet) {
        for (const auto& [name, flag] : kStoredCommDetFlags) write(name, (record.commDetFlags & flag) != 0);
    }
    for (const auto& [subKey, set] : kStoredCalSets) {
        for (const CalValueInfo& info : calValuesOf(group)) {
            palTolerate(palRegWriteDword(key + std::string(subKey), info.storedName, (record.*set)[info.value]));
        }
    }
}

void loadCalGroup(const std::string& key, CalGroup group, CalGroupRecord& record) {
    const auto isSet = [&](std::string_view name) { return palRegReadDword(key, name, 0) == 1; };
    forEachStoredNumber(group, record, [&]<class Number>(std::string_view name, Number& field) {
        field = static_cast<Number>(palRegReadDword(key, name, 0));
    });
    record.isDefault |= isSet("IsDefault");
    record.isOverridden |= isSet("IsOverridden");
    if (group == CalGroup::CommDet) {
        for (const auto& [name, flag] : kStoredCommDetFlags) record.commDetFlags |= isSet(name) ? flag : 0;
    }
    for (const auto& [subKey, set] : kStoredCalSets) {
        for (const CalValueInfo& info : calValuesOf(group)) {
            (record.*set)[info.value] = info.cut(palRegReadDword(key + std::string(subKey), info.storedName, 0));
        }
    }
}

}  // namespace

void calResultsSaveLastCal(const CalResults& results, std::string_view deviceKey) {
    for (const CalGroup group : kCalGroups) {
        if (results[group]) saveCalGroup(lastCalKey(deviceKey, group), group, *results[group]);
    }
}

bool calResultsLoadLastCal(CalResults& results, std::string_view deviceKey) {
    bool found = false;
    for (const CalGroup group : kCalGroups) {
        const std::string key = lastCalKey(deviceKey, group);
        if (!palRegKeyExists(key)) continue;
        loadCalGroup(key, group, calResultsGetGroup(results, group));
        found = true;
    }
    return found;
}

}  // namespace ksr
