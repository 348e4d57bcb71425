#include "dss/packing/stored_template.h"

namespace ksr {

PalStatus ksrDatabaseStorePacked(DssTemplate& stored, ByteView packed) {
    return ksrDatabaseStoreTemplate(stored, kTemplateItem, DssTemplateForm::Packed, packed);
}

Result<SecretBytes> ksrDatabaseLoadPacked(DssTemplate& stored) {
    PAL_TRY_ASSIGN(const SecretBytes item, ksrDatabaseGetData(stored, kTemplateItem));
    ByteReader in(item);
    if (DssTemplateForm{in.u8()} != DssTemplateForm::Packed) return palFail(KSR_STATUS_NOT_PACKED);
    return secretCopyOf(in.rest());
}

Result<SecretBytes> ksrDatabaseExSetTemplateDataWithPayload(DssTemplate& stored, const KsrSensor& sensor,
                                                            const TemplateRecord& record, TemplateSecrets secrets) {
    PAL_TRY(ksrUseAppStorage(sensor, stored.user().appStorage()));
    PAL_TRY_ASSIGN(PackedTemplate packed, ksrTemplatePack(sensor, record, secrets, stored.user()));
    PAL_TRY(ksrUserSealedRecordStore(stored.user(), packed.sealedRecord));
    PAL_TRY(ksrDatabaseStorePacked(stored, packed.record));
    return std::move(packed.record);
}

namespace {

// A user who has a sealed payload has a key already, and a template packed under any other would never open it: such a
// user must be holding her own key block, made for her application storage, not one that a bind drew. Else packing
// would draw a key and leave it as her block.
PalStatus checkUserKeyIsHeld(DssUser& user, const KsrSensor& sensor, const TemplateRecord& record) {
    PAL_TRY(ksrUseAppStorage(sensor, user.appStorage()));
    if (!ksrTemplateNeedsUserKey(sensor, record)) return PAL_STATUS_SUCCESS;
    const Result<SecretBytes> sealed = ksrUserSealedRecordRead(user);
    if (sealed.status() == PAL_STATUS_TAG_NOT_FOUND) return PAL_STATUS_SUCCESS;
    PAL_TRY(sealed);
    const Result<SecretBytes> userId = ksrUserGetId(user);
    if (!userId.ok()) return palFail(KSR_STATUS_NOT_AUTHORIZED);
    PAL_TRY_ASSIGN(const SecretBytes place, ksrKeyBlockPlaceOf(user.appStorage()));
    PAL_TRY_ASSIGN(const KeyBlock block, ksrSensorKeyBlockOf(sensor, *userId, place));
    return block.bound ? palFail(KSR_STATUS_NOT_AUTHORIZED) : PAL_STATUS_SUCCESS;
}

}  // namespace

PalStatus ksrDatabaseExSetTemplateData(DssTemplate& stored, const KsrSensor& sensor, const TemplateRecord& record) {
    PAL_TRY(checkUserKeyIsHeld(stored.user(), sensor, record));
    return ksrDatabaseExSetTemplateDataWithPayload(stored, sensor, record, {.payload = viewOf("No Payload")}).status();
}

Result<TemplatePtr> ksrDatabaseExGetTemplateData(DssTemplate& stored, const KsrSensor& sensor) {
    PAL_TRY(ksrUseAppStorage(sensor, stored.user().appStorage()));
    PAL_TRY_ASSIGN(const DssTemplateData data, ksrDatabaseLoadTemplate(stored, kTemplateItem));
    if (data.form == DssTemplateForm::Plain) return ksrTemplateRecordCreate(data.bytes);
    PAL_TRY_ASSIGN(const UnpackedTemplate unpacked, ksrTemplateUnpack(sensor, data.bytes));
    return unpacked.record;
}

}  // namespace ksr
