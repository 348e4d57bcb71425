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

PalStatus ksrDatabaseExSetTemplateData(DssTemplate& stored, const KsrSensor& sensor, const TemplateRecord& record) {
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
