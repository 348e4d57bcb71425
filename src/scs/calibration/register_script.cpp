#include "scs/calibration/register_script.h"

#include "scs/calibration/registers.h"

namespace ksr {
namespace {

void writeSorvixGroup(ScsScriptWriter& script, CalGroup group, const CalValueSet& set) {
    using enum CalValue;
    switch (group) {
        case CalGroup::CommDet:
            script.sorvixModify(kSorvixCf1, set[Cf1]).sorvixModify(kSorvixCf2, set[Cf2]);
            for (uint32_t amplifier = 0; amplifier < kCalAmplifierCount; ++amplifier) {
                script.sorvixWrite(kSorvixAmplifiersZ0 + 4 * amplifier, set[calAmplifier(amplifier, 0)]);
                script.sorvixWrite(kSorvixAmplifiersZ1 + 4 * amplifier, set[calAmplifier(amplifier, 1)]);
            }
            break;
        case CalGroup::PgaOffset: script.sorvixWrite(kSorvixPgaOffset, set[PgaOffset]); break;
        case CalGroup::Adc: script.sorvixModify(kSorvixAdcDelay, set[AdcDelay]); break;
        case CalGroup::PgaGain:
            script.sorvixWrite(kSorvixPgaGainZ0, set[PgaGainZ0]).sorvixWrite(kSorvixPgaGainZ1, set[PgaGainZ1]);
            break;
        case CalGroup::Woe: break;  // has a command of its own
    }
}

void writePelmoGroup(ScsScriptWriter& script, CalGroup group, const CalValueSet& set) {
    using enum CalValue;
    switch (group) {
        case CalGroup::CommDet:
            script.pelmoModify(kPelmoCf1, set[Cf1]).pelmoModify(kPelmoCf2, set[Cf2]);
            script.pelmoModify(kPelmoAmplifiers, (set[VgabZ0] * 2u + set[VgaaZ0]) * 32 + set[Lna2bZ0]);
            script.pelmoWrite(kPelmoLna1b, set[Lna1bZ0]);
            break;
        case CalGroup::Adc: script.pelmoWrite(kPelmoAdcDelay, set[AdcDelay]); break;
        case CalGroup::PgaGain: script.pelmoModify(kPelmoPgaGain, set[PgaGainZ0]); break;
        case CalGroup::PgaOffset:
        case CalGroup::Woe: break;
    }
}

}  // namespace

Result<Bytes> calResultsGetRegisterScript(const CalResults& results) {
    if (results.family == ScsChipFamily::None) return palFail(PAL_STATUS_INVALID_PARAMETER);
    const auto writeGroup = results.family == ScsChipFamily::Pelmo ? writePelmoGroup : writeSorvixGroup;
    ScsScriptWriter script;
    for (const CalGroup group : kCalGroups) {
        if (results[group]) writeGroup(script, group, results[group]->inUse());
    }
    return script.take();
}

}  // namespace ksr
