#include "scs/config/patches.h"

#include "scs/commands/commands.h"
#include "scs/flash/partition.h"
#include "scs/security/secrets.h"

namespace ksr {
namespace {

constexpr uint8_t kAlwaysLoad = 0xFF;
constexpr uint16_t kHeaderRecord = 2;

// Such a patch does its work as it is loaded, and does not stay.
bool scsSensorIsTransientPatch(const SensorDevice& device, uint32_t type) {
    const bool fromFactory = type == 0x800 || type == 0x1000;
    return type == kStartUpPatch || type == kOwnershipExPatch || (fromFactory && !device.isPelmo());
}

bool usesSlots(const SensorDevice& device) {
    return device.securityMode == ScsSecurityMode::Mode5 && device.patches.slotsEnabled;
}

bool isLoaded(const ScsLoadedPatch& loaded, const ScsPatchEntry& patch, const ScsPatchQuery& query) {
    return (loaded.typeMask & patch.typeMask) == patch.typeMask && loaded.key == query.key &&
           patch.version != kAlwaysLoad && (loaded.typeMask & query.excludedMask) == 0;
}

// Gives the slot header that the sensor answers with, if any.
Result<Bytes> sendOnce(ScsSensor& sensor, ByteView patch) {
    PAL_TRY_ASSIGN(const bool wantsDigest, scsSensorWantsPatchDigest(sensor));
    if (!wantsDigest) return scsCommandPatch(sensor, patch);
    PAL_TRY_ASSIGN(const Bytes blob, scsSensorBuildPatchBlob(sensor, patch));
    return scsCommandPatch(sensor, blob);
}

// A refusal may be a passing one.
Result<Bytes> sendTwiceAtMost(ScsSensor& sensor, ByteView blob) {
    Result<Bytes> header = sendOnce(sensor, blob);
    return header.status() == KSR_STATUS_PATCH_REJECTED ? sendOnce(sensor, blob) : header;
}

PalStatus send(ScsSensor& sensor, const SensorDevice& device, const ScsPatchEntry& patch, uint32_t key) {
    const XksnSlotKey slotKey{patch.typeMask, patch.version};
    const auto slotIndex = static_cast<uint8_t>(key);
    bool wantsSlot = usesSlots(device) && patch.typeMask != kStartUpPatch;

    std::optional<Bytes> withSlotHeader;
    if (wantsSlot) {
        if (const auto slot = xksnSlotRecordFind(sensor, slotKey, slotIndex).valueOr({})) {
            withSlotHeader = scsSorvixReplaceBlobHeader(slot->header, patch.data);
            wantsSlot = false;
        }
    }

    PAL_TRY(scsSensorUnloadPatch(sensor));
    Result<Bytes> header = sendTwiceAtMost(sensor, withSlotHeader ? ByteView(*withSlotHeader) : patch.data);
    if (header.status() == KSR_STATUS_PATCH_REJECTED) {  // the stored header is stale
        palTolerate(xksnSlotRecordErase(sensor, slotKey, slotIndex));
        wantsSlot = usesSlots(device);
        header = sendOnce(sensor, patch.data);
    }
    PAL_TRY(header);

    XksnSlotRecord record{.key = slotKey, .index = slotIndex == 0 ? XksnSlotRecord::kNoIndex : slotIndex};
    if (wantsSlot && header->size() == record.header.size()) {
        storeBytes(record.header, 0, *header);
        palTolerate(xksnSlotRecordStore(sensor, record));
    }
    return PAL_STATUS_SUCCESS;
}

PalStatus scsSensorLoadPatchData(ScsSensor& sensor, SensorDevice& device, const ScsPatchEntry& patch,
                                 const ScsPatchQuery& query) {
    const bool transient = scsSensorIsTransientPatch(device, patch.typeMask);
    ScsPatchState& state = device.patches;
    if (!transient && isLoaded(state.loaded, patch, query)) return PAL_STATUS_SUCCESS;

    state.previousWasBase = (state.loaded.typeMask & kBasePatch) != 0;
    PAL_TRY(send(sensor, device, patch, query.key));
    if (transient) return PAL_STATUS_SUCCESS;

    state.loaded = {patch.typeMask, query.key, patch.version};
    device.version.with([&](std::optional<ScsFirmwareVersion>& version) {
        if (version) version->patchLevel = patch.version;
    });
    return PAL_STATUS_SUCCESS;
}

}  // namespace

Result<bool> scsSensorLoadPatchEx(ScsSensor& sensor, ScsPatchSet patches, const ScsPatchQuery& query) {
    return scsOnDevice(sensor, [&](SensorDevice& device) -> Result<bool> {
        const std::optional<ScsDeviceTraits> traits = scsDeviceTraits(device);
        const ScsPatchEntry* const patch = traits ? scsSorvixScriptFind(*traits, patches, query) : nullptr;
        if (!patch) {
            palTrace(PAL_TRACE_LEVEL_VERBOSE);
            return false;
        }
        PAL_TRY(scsSensorLoadPatchData(sensor, device, *patch, query));
        return true;
    });
}

Result<bool> scsSensorLoadPatch(ScsSensor& sensor, const ScsPatchQuery& query) {
    PAL_TRY_ASSIGN(const SensorDevicePtr device, scsDeviceAcquire(sensor));
    return scsSensorLoadPatchEx(sensor, scsDeviceFindConfigList(device->family).patches, query);
}

PalStatus scsSensorUnloadPatch(ScsSensor& sensor) {
    const PalStatus status = scsCommandUnloadPatch(sensor);
    return status == KSR_STATUS_BAD_COMMAND ? PAL_STATUS_SUCCESS : status;  // there was none
}

PalStatus scsSensorLoadBasePatch(ScsSensor& sensor) { return scsSensorLoadPatch(sensor, {kBasePatch}).status(); }

PalStatus scsSensorLoadFlashPatch(ScsSensor& sensor) { return scsSensorLoadPatch(sensor, {kFlashPatch}).status(); }

PalStatus scsSensorLoadMatchPatch(ScsSensor& sensor) {
    PAL_TRY_ASSIGN(const bool loaded, scsSensorLoadPatch(sensor, {kMatchPatch}));
    return loaded ? PAL_STATUS_SUCCESS : scsSensorUnloadPatch(sensor);
}

PalStatus scsSensorLoadSecurePatch(ScsSensor& sensor, uint32_t key) {
    return scsSensorLoadPatch(sensor, {kSecureOperationPatch, key}).status();
}

PalStatus scsSensorLoadOwnershipPatch(ScsSensor& sensor, uint32_t key) {
    PAL_TRY_ASSIGN(const SensorDevicePtr device, scsDeviceAcquire(sensor));
    if (device->family != ScsChipFamily::Sorvix) return palFail(PAL_STATUS_INVALID_PARAMETER);
    return scsSensorLoadPatchEx(sensor, scsSorvixConfigLists().ownershipPatches, {kOwnershipPatch, key}).status();
}

PalStatus scsSensorLoadOwnershipPatchEx(ScsSensor& sensor) {
    return scsSensorLoadPatchEx(sensor, scsSorvixConfigLists().ownershipPatches, {kOwnershipExPatch}).status();
}

PalStatus scsSensorLoadCapturePatch(ScsSensor& sensor, ScsCapturePatchOptions options) {
    PAL_TRY_ASSIGN(const SensorDevicePtr device, scsDeviceAcquire(sensor));
    ScsPatchQuery query{kCapturePatch};
    if (options.wakeOnEvent) {
        query.typeMask |= device->settings.alternateWoe ? kWakeOnVarianceBit : kWakeOnEventBit;
    } else {
        query.excludedMask = kWakeOnEventBit | kWakeOnVarianceBit;
    }
    if (device->securityMode == ScsSecurityMode::Mode5) {
        query.excludedMask |= kLedCaptureBit;
    } else if (options.leds) {
        query.typeMask |= kLedCaptureBit;
    }
    return scsSensorLoadPatch(sensor, query).status();
}

PalStatus scsSensorRestoreBasePatch(ScsSensor& sensor) {
    return scsOnDevice(sensor, [&](SensorDevice& device) {
        const bool displaced = device.patches.previousWasBase && (device.patches.loaded.typeMask & kBasePatch) == 0;
        return displaced ? scsSensorLoadBasePatch(sensor) : PAL_STATUS_SUCCESS;
    });
}

bool scsSensorArePatchSlotsEnabled(const ScsSensor& sensor) { return scsQuickAccess(sensor, usesSlots).valueOr(false); }

PalStatus scsSensorSetPatchSlotsEnabled(ScsSensor& sensor, bool enabled) {
    PAL_TRY_ASSIGN(const SensorDevicePtr device, scsDeviceAcquire(sensor));
    if (device->securityMode != ScsSecurityMode::Mode5) return palFail(PAL_STATUS_NOT_SUPPORTED);
    device->patches.slotsEnabled = enabled;
    return PAL_STATUS_SUCCESS;
}

std::optional<Bytes> scsSorvixReplaceBlobHeader(ByteView header, ByteView patch) {
    ByteReader in(patch);
    if (in.u16() != kHeaderRecord) return std::nullopt;
    const ByteView body = in.skip(in.u16()).rest();
    if (!in.ok()) return std::nullopt;
    return ByteWriter().u16(kHeaderRecord).u16(static_cast<uint16_t>(header.size())).bytes(header).bytes(body).take();
}

}  // namespace ksr
