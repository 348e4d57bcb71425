#include "scs/config/selection.h"

#include "scs/device/sensor_device.h"

namespace ksr {
namespace {

bool isCandidate(const ScsConfigParams& row, const ScsFirmwareVersion& version, const ScsConfigKeys& keys) {
    if (!scsSelectorFits(row.flexId, keys.flexId) || !scsSelectorFits(row.firmware.major, version.major)) return false;
    return keys.flexId == 0 ||
           (scsSelectorFits(row.soClock, keys.soClock) && scsSelectorFits(row.swipeSpeed, keys.swipeSpeed));
}

// `score` gives nothing for a row that is no candidate.
template <class Score>
ConfigSetPtr best(std::span<const ConfigSetEntry> entries, Score&& score) {
    const ConfigSetEntry* winner = nullptr;
    std::optional<unsigned> highest;
    for (const ConfigSetEntry& entry : entries) {
        if (const std::optional<unsigned> points = score(entry.params); points > highest) {
            winner = &entry;
            highest = points;
        }
    }
    if (!winner) return nullptr;

    ByteWriter script;
    for (const ByteView piece : winner->scriptPieces) script.bytes(piece);
    return std::make_shared<SensorConfigSet>(SensorConfigSet{winner->params, script.take()});
}

bool isModern4x(const ScsFirmwareVersion& version) { return version.major == 4 && version.minor >= 20; }

// The variant that a patch must have: kAny for any, nothing when the device may have no such patch.
std::optional<uint32_t> wantedVariant(const ScsDeviceTraits& device, uint32_t typeMask) {
    if ((typeMask & kFactoryPatches) == 0) return scsSorvixPatchVariant(device);
    if (device.family == ScsChipFamily::Pelmo) return 0;
    if (isModern4x(device.version) && device.securityMode == ScsSecurityMode::Mode2) return kAny;
    return std::nullopt;
}

bool patchFits(const ScsPatchEntry& patch, const ScsDeviceTraits& device, const ScsPatchQuery& query,
               uint32_t variant) {
    return patch.romFlag == device.version.romFlag && (patch.typeMask & query.typeMask) == query.typeMask &&
           (patch.typeMask & query.excludedMask) == 0 && scsSelectorFits(patch.firmware, device.version) &&
           scsSelectorFits(patch.versionWord, device.version.word32) && scsSelectorFits(patch.flexId, device.flexId) &&
           scsSelectorFits(patch.key, query.key) && (variant == kAny || scsSelectorFits(patch.variant, variant));
}

}  // namespace

std::optional<ScsDeviceTraits> scsDeviceTraits(const SensorDevice& device) {
    const std::optional<ScsFirmwareVersion> version = device.version.get();
    if (!version) return std::nullopt;
    return ScsDeviceTraits{*version, device.family, device.securityMode, device.tulmarFirmware, device.settings.flexId};
}

bool scsSelectorFits(const ScsFirmwareSelector& selector, const ScsFirmwareVersion& version) {
    return scsSelectorFits(selector.major, version.major) && scsSelectorFits(selector.minor, version.minor) &&
           scsSelectorFits(selector.build, version.build) && scsSelectorFits(selector.patchLevel, version.patchLevel);
}

unsigned scsSelectorScore(const ScsFirmwareSelector& selector, const ScsFirmwareVersion& version) {
    return 8 * scsSelectorScore(selector.major, version.major) + 4 * scsSelectorScore(selector.minor, version.minor) +
           2 * scsSelectorScore(selector.build, version.build) +
           scsSelectorScore(selector.patchLevel, version.patchLevel);
}

bool scsServesDeviceMode(const ScsConfigParams& row, const ScsDeviceTraits& device) {
    const bool secure = device.securityMode == ScsSecurityMode::Mode3 || device.securityMode == ScsSecurityMode::Mode5;
    const uint32_t modes = row.modeMask == 0 ? kPlainDeviceMode : row.modeMask;
    return (modes & (secure ? kSecureDeviceMode : kPlainDeviceMode)) != 0;
}

ConfigSetPtr scsSorvixConfigSelect(const ScsDeviceTraits& device, const ScsConfigKeys& keys,
                                   std::span<const ConfigSetEntry> entries) {
    return best(entries, [&](const ScsConfigParams& row) -> std::optional<unsigned> {
        if (!scsServesDeviceMode(row, device) || !isCandidate(row, device.version, keys)) return std::nullopt;
        return 16 * scsSelectorScore(row.bitDepth, keys.bitDepth) + scsSelectorScore(row.firmware, device.version);
    });
}

ConfigSetPtr scsPelmoConfigSelect(const ScsDeviceTraits& device, const ScsConfigKeys& keys,
                                  std::span<const ConfigSetEntry> entries) {
    return best(entries, [&](const ScsConfigParams& row) -> std::optional<unsigned> {
        if (!isCandidate(row, device.version, keys)) return std::nullopt;
        return scsSelectorScore(row.firmware, device.version);
    });
}

const ScsPatchEntry* scsSorvixScriptFind(const ScsDeviceTraits& device, ScsPatchSet patches,
                                         const ScsPatchQuery& query) {
    const std::optional<uint32_t> variant = wantedVariant(device, query.typeMask);
    if (!variant) return nullptr;

    const ScsPatchEntry* choice = nullptr;
    bool sawExactFlexId = false;
    bool sawExactWord = false;
    for (const ScsPatchEntry& patch : patches) {
        if (!patchFits(patch, device, query, *variant)) continue;
        const bool exactFlexId = patch.flexId != kAny;
        const bool exactWord = patch.versionWord != kAny;
        const bool losesFlexId = sawExactFlexId && !exactFlexId;
        const bool losesWord = sawExactWord && !exactWord;
        if ((exactFlexId && losesWord) || (exactWord && losesFlexId)) return nullptr;
        if (!choice || (patch.data.size() < choice->data.size() && !losesFlexId && !losesWord)) choice = &patch;
        sawExactFlexId |= exactFlexId;
        sawExactWord |= exactWord;
    }
    return choice;
}

uint32_t scsSorvixPatchVariant(const ScsDeviceTraits& device) {
    const ScsFirmwareVersion& version = device.version;
    const bool plain = device.securityMode == ScsSecurityMode::Plain;
    if (device.tulmarFirmware) return version.major == 4 && version.minor != 11 ? 1 : 0;
    if (isModern4x(version) && version.isOwned()) return plain ? 1 : 2;
    if ((version.is(4, 40) || version.is(4, 60)) && device.securityMode == ScsSecurityMode::Mode2) return 1;
    if (version.major == 6 && !plain && device.securityMode != ScsSecurityMode::Mode4) return 2;
    return 0;
}

const ScsInitEntry* scsSorvixConfigFind(const ScsDeviceTraits& device, std::span<const ScsInitEntry> entries) {
    const auto found = std::ranges::find_if(entries, [&](const ScsInitEntry& entry) {
        return scsSelectorFits(entry.firmware, device.version) && scsSelectorFits(entry.flexId, device.flexId);
    });
    return found == entries.end() ? nullptr : &*found;
}

}  // namespace ksr
