#include "scs/config/tables/rows.h"

namespace ksr {
namespace sorvix {
namespace {

constexpr ScsPatchEntry kPatches[] = {
    simulatedPatch<kBasePatch | kFlashPatch, 1>(),
    simulatedPatch<kCalibrationPatch, 2>(),
    simulatedPatch<kCapturePatch, 3>(),
    simulatedPatch<kCapturePatch | kLedCaptureBit, 4>(),
    simulatedPatch<kCapturePatch | kWakeOnEventBit, 5>(),
    simulatedPatch<kCapturePatch | kWakeOnVarianceBit, 6>(),
    simulatedPatch<kMatchPatch, 7>(),
    simulatedPatch<kStartUpPatch, 8>(),
    simulatedPatch<kKeyExchangePatch, 9>(),
    simulatedPatch<kTemplatePatch, 10>(),
    simulatedPatch<kSecureOperationPatch, 11>(),
};

constexpr ScsPatchEntry kOwnershipPatches[] = {
    simulatedPatch<kOwnershipPatch, 12>(),
    simulatedPatch<kOwnershipExPatch, 13>(),
};

constexpr uint32_t kSourceRegister = 0x30042000;
constexpr uint32_t kLineTimeRegister = 0x30042004;
constexpr uint32_t kLineTime = 333;

constexpr auto kReadCodingPads = sorvixRegisterWrite(kSourceRegister, 1);
constexpr auto kSetLineTime = sorvixRegisterWrite(kLineTimeRegister, kLineTime);

constexpr ScsConfigParams forModule(uint32_t flexId, uint32_t lineSize) {
    return {.firmware = {.major = 4},
            .flexId = flexId,
            .lineTime = kLineTime,
            .lineSize = lineSize,
            .modeMask = kEveryDeviceMode,
            .bitDepth = 8};
}

}  // namespace
}  // namespace sorvix

const ScsConfigScriptList& scsSorvixConfigLists() {
    using namespace sorvix;
    static const ConfigSetEntry configSets[] = {
        {forModule(14, 288), {kSetLineTime}},
        {forModule(19, 272), {kSetLineTime}},
        {forModule(58, 272), {kSetLineTime}},
        {forModule(0, 272), {kSetLineTime, kReadCodingPads}},
    };
    static const ScsConfigScriptList lists{
        .patches = kPatches, .ownershipPatches = kOwnershipPatches, .configSets = configSets};
    return lists;
}

}  // namespace ksr
