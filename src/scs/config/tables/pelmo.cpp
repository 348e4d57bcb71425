#include "scs/config/tables/rows.h"

namespace ksr {
namespace pelmo {
namespace {

constexpr ScsPatchEntry kPatches[] = {
    simulatedPatch<kBasePatch, 1>(),
    simulatedPatch<kCapturePatch, 3>(),
    simulatedPatch<kCapturePatch | kLedCaptureBit, 4>(),
    simulatedPatch<kMatchPatch, 7>(),
    simulatedPatch<kKeyExchangePatch, 9>(),
    simulatedPatch<kTemplatePatch, 10>(),
    simulatedPatch<kSecureOperationPatch, 11>(),
};

constexpr uint32_t kSourceRegister = 0x30000000;
constexpr uint32_t kLineTimeRegister = 0x30000004;
constexpr uint32_t kLineTime = 200;

constexpr auto kReadCodingPads = pelmoRegisterWrite(kSourceRegister, 1);
constexpr auto kSetLineTime = pelmoRegisterWrite(kLineTimeRegister, kLineTime);

constexpr ScsConfigParams forModule(uint32_t flexId) {
    return {.firmware = {.major = 5},
            .flexId = flexId,
            .lineTime = kLineTime,
            .lineSize = 140,
            .modeMask = kEveryDeviceMode,
            .bitDepth = 4};
}

}  // namespace
}  // namespace pelmo

const ScsConfigScriptList& scsPelmoConfigLists() {
    using namespace pelmo;
    static const ConfigSetEntry configSets[] = {
        {forModule(128), {kSetLineTime}},
        {forModule(0), {kSetLineTime, kReadCodingPads}},
    };
    static const ScsConfigScriptList lists{.patches = kPatches, .configSets = configSets};
    return lists;
}

}  // namespace ksr
