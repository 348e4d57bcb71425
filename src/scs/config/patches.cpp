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

// A patch that the sensor takes only behind a keyed digest gets one.
Result<ScsCommandRequest> patchRequest(ScsSensor& sensor, const SensorDevice& device, ByteView patch) {
    PAL_TRY_ASSIGN(const bool wantsDigest, scsSensorWantsPatchDigest(sensor));
    if (!wantsDigest) return scsBuildPatch(device.family, patch);
    PAL_TRY_ASSIGN(const Bytes blob, scsSensorBuildPatchBlob(sensor, patch));
    return scsBuildPatch(device.family, blob);
}

constexpr size_t kSlotHeaderSize = XksnSlotRecord{}.header.size();

// A failed slot write costs the header, not the load: the sensor takes the patch with its own header next time. But a
// write whose exchange failed has lost the sensor, whether or not its loss has been reported yet, and what the load was
// for must not go on as though it were there.
PalStatus tolerateSlotWrite(PalStatus written) {
    if (written == PAL_STATUS_SENSOR_NOT_FOUND) return written;
    palTolerate(written);
    return PAL_STATUS_SUCCESS;
}

}  // namespace

std::optional<Result<bool>> ScsPatchLoad::run(ScsSensor& sensor, ScsAsker& asker) {
    return scsOnDevice(sensor, [&](SensorDevice& device) -> std::optional<Result<bool>> {
        for (;;) {
            switch (phase_) {
                case Phase::Choose: {
                    const Result<bool> chosen = choose(sensor, device);
                    if (!chosen.ok() || !*chosen) return chosen;
                    if (!transient_ && isLoaded(device.patches.loaded, *patch_, query_)) return true;
                    device.patches.previousWasBase = (device.patches.loaded.typeMask & kBasePatch) != 0;
                    phase_ = Phase::Unload;
                    break;
                }
                case Phase::Unload: {
                    const std::optional<PalStatus> unloaded = unload(sensor, device, asker);
                    if (!unloaded) return std::nullopt;
                    if (*unloaded != PAL_STATUS_SUCCESS) return Result<bool>(*unloaded);
                    phase_ = Phase::Send;
                    break;
                }
                case Phase::Send: {
                    const std::optional<PalStatus> sent = send(sensor, device, asker);
                    if (!sent) return std::nullopt;
                    if (stale_) return true;  // not yet over: it goes on once the runner has erased the record
                    if (*sent != PAL_STATUS_SUCCESS) return Result<bool>(*sent);
                    phase_ = Phase::Record;
                    break;
                }
                case Phase::Record: record(device); return true;
            }
        }
    });
}

Result<bool> ScsPatchLoad::choose(ScsSensor& sensor, SensorDevice& device) {
    const std::optional<ScsDeviceTraits> traits = scsDeviceTraits(device);
    patch_ = traits ? scsSorvixScriptFind(*traits, patches_, query_) : nullptr;
    if (!patch_) {
        palTrace(PAL_TRACE_LEVEL_VERBOSE);
        return false;
    }
    transient_ = scsSensorIsTransientPatch(device, patch_->typeMask);
    wantsSlot_ = usesSlots(device) && patch_->typeMask != kStartUpPatch;
    if (wantsSlot_) {
        const XksnSlotKey slotKey{patch_->typeMask, patch_->version};
        if (const auto slot = xksnSlotRecordFind(sensor, slotKey, static_cast<uint8_t>(query_.key)).valueOr({})) {
            withSlotHeader_ = scsSorvixReplaceBlobHeader(slot->header, patch_->data);
            wantsSlot_ = false;
        }
    }
    return true;
}

// Sends nothing when no patch is known to be loaded; a sensor that says it has none has none.
std::optional<PalStatus> ScsPatchLoad::unload(ScsSensor& sensor, SensorDevice& device, ScsAsker& asker) {
    const bool reported = device.version.get().value_or(ScsFirmwareVersion{}).patchLevel != 0;
    const ScsLoadedPatch& loaded = device.patches.loaded;
    if (reported || loaded.typeMask != 0 || loaded.version != 0) {
        const std::optional<Result<ScsReplyData>> reply =
            asker.ask(sensor, scsCommandAlloc(ScsWorkItemId::UnloadPatch));
        if (!reply) return std::nullopt;
        if (!reply->ok() && reply->status() != KSR_STATUS_BAD_COMMAND) return reply->status();
    }
    device.patches.loaded = {};
    device.version.with([](std::optional<ScsFirmwareVersion>& version) {
        if (version) version->patchLevel = 0;
    });
    return PAL_STATUS_SUCCESS;
}

// A refusal may be a passing one, and is given a second try; after that the stored header is taken for stale, and the
// patch goes without it once the record is erased.
std::optional<PalStatus> ScsPatchLoad::send(ScsSensor& sensor, SensorDevice& device, ScsAsker& asker) {
    constexpr size_t kTriesWithItsHeader = 2;
    const ByteView data =
        withSlotHeader_ && attempts_ < kTriesWithItsHeader ? ByteView(*withSlotHeader_) : patch_->data;
    const std::optional<Result<ScsReplyData>> reply = asker.ask(sensor, patchRequest(sensor, device, data));
    if (!reply) return std::nullopt;
    ++attempts_;
    if (reply->status() == KSR_STATUS_PATCH_REJECTED && attempts_ <= kTriesWithItsHeader) {
        if (attempts_ < kTriesWithItsHeader) return send(sensor, device, asker);
        stale_ = {{patch_->typeMask, patch_->version}, static_cast<uint8_t>(query_.key)};
        wantsSlot_ = usesSlots(device);
        return PAL_STATUS_SUCCESS;
    }
    if (!reply->ok()) return reply->status();
    header_ = (**reply).size() >= kSlotHeaderSize ? copyOf(ByteView(**reply).first(kSlotHeaderSize)) : Bytes();
    return PAL_STATUS_SUCCESS;
}

XksnSlotRecord ScsPatchLoad::slotRecord() const {
    const auto slotIndex = static_cast<uint8_t>(query_.key);
    return {.key = {patch_->typeMask, patch_->version}, .index = slotIndex == 0 ? XksnSlotRecord::kNoIndex : slotIndex};
}

void ScsPatchLoad::record(SensorDevice& device) {
    XksnSlotRecord slot = slotRecord();
    if (wantsSlot_ && header_.size() == slot.header.size()) {
        storeBytes(slot.header, 0, header_);
        toStore_ = slot;
    }
    if (transient_) return;
    device.patches.loaded = {patch_->typeMask, query_.key, patch_->version};
    device.version.with([&](std::optional<ScsFirmwareVersion>& version) {
        if (version) version->patchLevel = patch_->version;
    });
}

Result<bool> scsSensorLoadPatchEx(ScsSensor& sensor, ScsPatchSet patches, const ScsPatchQuery& query) {
    return scsRunInPlace(sensor, [&](ScsTaskLink& link) { return scsTaskLoadPatchEx(link, patches, query); });
}

Result<bool> scsSensorLoadPatch(ScsSensor& sensor, const ScsPatchQuery& query) {
    PAL_TRY_ASSIGN(const SensorDevicePtr device, scsDeviceAcquire(sensor));
    return scsSensorLoadPatchEx(sensor, scsDeviceFindConfigList(device->family).patches, query);
}

PalStatus scsSensorUnloadPatch(ScsSensor& sensor) {
    return scsRunInPlace(sensor, [](ScsTaskLink& link) { return scsTaskUnloadPatch(link); });
}

ScsTask<PalStatus> scsTaskUnloadPatch(ScsTaskLink& link) {
    const PalStatus status = co_await scsTaskCommandUnloadPatch(link);
    co_return status == KSR_STATUS_BAD_COMMAND ? PAL_STATUS_SUCCESS : status;  // there was none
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

ScsPatchQuery scsCapturePatchQuery(const SensorDevice& device, ScsCapturePatchOptions options) {
    ScsPatchQuery query{kCapturePatch};
    if (options.wakeOnEvent) {
        query.typeMask |= device.settings.alternateWoe ? kWakeOnVarianceBit : kWakeOnEventBit;
    } else {
        query.excludedMask = kWakeOnEventBit | kWakeOnVarianceBit;
    }
    if (device.securityMode == ScsSecurityMode::Mode5) {
        query.excludedMask |= kLedCaptureBit;
    } else if (options.leds) {
        query.typeMask |= kLedCaptureBit;
    }
    return query;
}

PalStatus scsSensorLoadCapturePatch(ScsSensor& sensor, ScsCapturePatchOptions options) {
    PAL_TRY_ASSIGN(const SensorDevicePtr device, scsDeviceAcquire(sensor));
    return scsSensorLoadPatch(sensor, scsCapturePatchQuery(*device, options)).status();
}

PalStatus scsSensorRestoreBasePatch(ScsSensor& sensor) {
    return scsRunInPlace(sensor, [](ScsTaskLink& link) { return scsTaskRestoreBasePatch(link); });
}

ScsTask<Result<bool>> scsTaskLoadPatchEx(ScsTaskLink& link, ScsPatchSet patches, ScsPatchQuery query) {
    ScsPatchLoad load(patches, query);
    const auto step = [&] { return load.run(link.sensor(), link.asker()); };
    Result<bool> loaded = co_await link.attempt<Result<bool>>(step);
    for (std::optional<ScsStaleSlotRecord> stale; (stale = load.takeStaleRecord());) {
        const PalStatus erased = co_await xksnTaskSlotRecordErase(link, stale->key, stale->index);
        PAL_CO_TRY(tolerateSlotWrite(erased));
        loaded = co_await link.attempt<Result<bool>>(step);
    }
    if (load.recordToStore()) {
        const PalStatus stored = co_await xksnTaskSlotRecordStore(link, *load.recordToStore());
        PAL_CO_TRY(tolerateSlotWrite(stored));
    }
    co_return loaded;
}

ScsTask<Result<bool>> scsTaskLoadPatch(ScsTaskLink& link, ScsPatchQuery query) {
    co_return co_await scsTaskLoadPatchEx(link, scsDeviceFindConfigList(link.device().family).patches, query);
}

ScsTask<PalStatus> scsTaskLoadOwnershipPatch(ScsTaskLink& link, uint32_t key) {
    if (link.device().family != ScsChipFamily::Sorvix) co_return palFail(PAL_STATUS_INVALID_PARAMETER);
    co_return statusOf(
        co_await scsTaskLoadPatchEx(link, scsSorvixConfigLists().ownershipPatches, {kOwnershipPatch, key}));
}

ScsTask<PalStatus> scsTaskLoadOwnershipPatchEx(ScsTaskLink& link) {
    co_return statusOf(co_await scsTaskLoadPatchEx(link, scsSorvixConfigLists().ownershipPatches, {kOwnershipExPatch}));
}

ScsTask<PalStatus> scsTaskRestoreBasePatch(ScsTaskLink& link) {
    const ScsPatchState& patches = link.device().patches;
    if (!patches.previousWasBase || (patches.loaded.typeMask & kBasePatch) != 0) co_return PAL_STATUS_SUCCESS;
    co_return statusOf(co_await scsTaskLoadPatch(link, {kBasePatch}));
}

ScsTask<PalStatus> scsTaskLoadBasePatch(ScsTaskLink& link) {
    co_return statusOf(co_await scsTaskLoadPatch(link, {kBasePatch}));
}

ScsTask<PalStatus> scsTaskLoadCapturePatch(ScsTaskLink& link, ScsCapturePatchOptions options) {
    co_return statusOf(co_await scsTaskLoadPatch(link, scsCapturePatchQuery(link.device(), options)));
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
