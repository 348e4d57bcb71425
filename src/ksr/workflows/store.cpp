#include "ksr/workflows/store.h"

#include "ksr/workflows/enrolment_blob.h"
#include "scs/sensor_info.h"

namespace ksr {
namespace {

PalStatus writeTemplate(DssUser& user, bool userIsNew, const StoreSteps& steps) {
    PAL_TRY_ASSIGN(Opened<DssTemplate> stored, dssOpen<DssTemplate>(user, DssOrigin::New));
    const PalStatus status = steps.fill(*stored, userIsNew);
    if (status == PAL_STATUS_SUCCESS) return stored.close();
    stored.discard();
    return palFail(status);
}

// A user who comes to be under a key that a bind drew takes that key into her application storage, and what else was
// bound with it may join her templates. The claim is written before anything of hers: a user stored while the claim
// was lost would leave those blobs to a user of her id in another application, who would then hold her key.
PalStatus claimBoundKey(const KsrSensor& sensor, ByteView userId, ByteView place) {
    const Result<KeyBlock> held = ksrSensorKeyBlockOf(sensor, userId);
    return held.ok() && held->bound ? ksrExClaimBoundKey(held->key, place) : PAL_STATUS_SUCCESS;
}

// Once she is stored, her block is hers too. The claim is made already, unless the block changed under the store.
void adoptBoundKey(const KsrSensor& sensor, ByteView userId, ByteView place) {
    const Result<KeyBlock> held = ksrSensorKeyBlockOf(sensor, userId);
    if (!held.ok() || !held->bound) return;
    palTolerate(ksrSensorKeyBlockSetPlace(sensor, place));
    palTolerate(ksrExClaimBoundKey(held->key, place));
}

PalStatus addToNewUser(const KsrSensor& sensor, DssAppStorage& appStorage, ByteView userId, ByteView authDigest,
                       const StoreSteps& steps) {
    PAL_TRY_ASSIGN(const SecretBytes place, ksrKeyBlockPlaceOf(appStorage));
    PAL_TRY(claimBoundKey(sensor, userId, place));
    PAL_TRY_ASSIGN(Opened<DssUser> user, ksrExCreateUser(appStorage, userId, authDigest));
    PalStatus status = writeTemplate(*user, true, steps);
    if (status == PAL_STATUS_SUCCESS) status = user.close();
    if (status == PAL_STATUS_SUCCESS) {
        adoptBoundKey(sensor, userId, place);
        return status;
    }

    // The key of a user who never came to be would make the next attempt fail.
    palTolerate(ksrSensorKeyBlockRelease(sensor, userId, place));
    user.discard();
    return palFail(status);
}

// A user all of whose templates are plain has no key, and no verification leaves a key block to ask for.
bool userKeyIsAtStake(const KsrSensor& sensor, const TemplateRecord& record, std::span<const SecretBytes> existing) {
    const auto isProtected = [](ByteView packed) { return ksrPackedTemplateIsProtected(packed).valueOr(true); };
    return ksrTemplateNeedsUserKey(sensor, record) ||
           (scsSensorIsSecureDataMode(*sensor.scs) && std::ranges::any_of(existing, isProtected));
}

}  // namespace

PalStatus ksrExAddTemplate(const KsrSensor& sensor, DssAppStorage& appStorage, ByteView userId, ByteView authDigest,
                           const StoreSteps& steps) {
    PAL_TRY(ksrUseAppStorage(sensor, appStorage));
    Result<Opened<DssUser>> found = ksrExFindUser(appStorage, userId);
    if (found.status() == KSR_STATUS_NO_SUCH_USER) return addToNewUser(sensor, appStorage, userId, authDigest, steps);

    PAL_TRY_ASSIGN(Opened<DssUser> user, std::move(found));
    PAL_TRY_ASSIGN(const std::vector<SecretBytes> existing, ksrExLoadPackedTemplates(*user));
    PAL_TRY(steps.admit(*user, existing));
    PAL_TRY(writeTemplate(*user, false, steps));
    return user.close();
}

PalStatus ksrExCheckUserKeyIsHeld(const KsrSensor& sensor, const DssAppStorage& appStorage, ByteView userId,
                                  const TemplateRecord& record, std::span<const SecretBytes> existing) {
    if (!userKeyIsAtStake(sensor, record, existing)) return PAL_STATUS_SUCCESS;
    PAL_TRY_ASSIGN(const SecretBytes place, ksrKeyBlockPlaceOf(appStorage));
    PAL_TRY_ASSIGN(const KeyBlock block, ksrSensorKeyBlockOf(sensor, userId, place));
    return block.bound ? palFail(KSR_STATUS_NOT_AUTHORIZED) : PAL_STATUS_SUCCESS;
}

Result<SecretBytes> ksrExAuthDigestOf(const Enrollee& enrollee) {
    if (enrollee.authData.empty()) return SecretBytes();
    return sha256Of(enrollee.authData);
}

PalStatus ksrExEntrustKey(const KsrSensor& sensor, const TemplateRecord& record, const PayloadEntries& entries,
                          ByteView authData) {
    if (!authData.empty() || entries.size() != 1 || !ksrTemplateNeedsUserKey(sensor, record)) return PAL_STATUS_SUCCESS;
    return ksrSensorKeyBlockSetDigest(sensor, entries.front().data);
}

Result<SecretBytes> ksrExStoreTemplate(const KsrSensor& sensor, DssAppStorage& appStorage, const Enrollee& enrollee,
                                       const TemplateRecord& record) {
    PAL_TRY_ASSIGN(const SecretBytes authDigest, ksrExAuthDigestOf(enrollee));

    const auto admit = [&](DssUser& user, std::span<const SecretBytes> existing) {
        if (authDigest.empty()) PAL_TRY(ksrExCheckUserKeyIsHeld(sensor, appStorage, enrollee.userId, record, existing));
        PAL_TRY(ksrExCheckFingerIsFree(existing, record.finger));
        // Packing checks this too, but not for a template that stays plain.
        const bool guarded = !authDigest.empty() && userKeyIsAtStake(sensor, record, existing);
        return guarded ? ksrUserCheckAuthDigest(user, authDigest) : PAL_STATUS_SUCCESS;
    };
    SecretBytes packed;
    const auto fill = [&](DssTemplate& stored, bool userIsNew) {
        PAL_TRY_ASSIGN(const PayloadEntries entries,
                       userIsNew ? ksrExPayloadOrDefault(enrollee.entries) : enrollee.entries);
        const SecretBytes payload = ksrExPayloadSerialize(entries);
        PAL_TRY_ASSIGN(packed,
                       ksrDatabaseExSetTemplateDataWithPayload(stored, sensor, record, {payload, enrollee.authData}));
        return ksrExEntrustKey(sensor, record, entries, enrollee.authData);
    };
    PAL_TRY(ksrExAddTemplate(sensor, appStorage, enrollee.userId, authDigest, {admit, fill}));
    return packed;
}

}  // namespace ksr
