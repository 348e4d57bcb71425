#include "ksr/template.h"

#include "ksr/api/exported.h"
#include "mss/template_record.h"

using namespace ksr;

PalStatus ksrTemplateCreate(KsrHandle* handle, const uint8_t* data, uint32_t length) {
    return exported([&] {
        if (!handle) return palFail(PAL_STATUS_NOT_INITIALIZED);
        if (!data) return palFail(PAL_STATUS_NULL_ARGUMENT);
        PAL_TRY_ASSIGN(const TemplatePtr record, ksrTemplateRecordCreate({data, length}));
        PAL_TRY_ASSIGN(*handle, ksrSafeAddObject(record));
        return PAL_STATUS_SUCCESS;
    });
}

uint32_t ksrTemplateGetDataSize(KsrHandle handle) {
    return exportedField(ksrSafeGetTemplate(handle), [](const TemplateRecord& record) { return record.data.size(); });
}

PalStatus ksrTemplateGetData(KsrHandle handle, uint8_t* buffer, uint32_t length) {
    return exported([&] {
        const TemplatePtr record = ksrSafeGetTemplate(handle);
        if (!record) return palFail(PAL_STATUS_INVALID_HANDLE);
        if (!buffer) return palFail(PAL_STATUS_NULL_ARGUMENT);
        return ksrTemplateRecordGetData(*record, {buffer, length});
    });
}

uint32_t ksrTemplateGetType(KsrHandle handle) {
    return exportedField(ksrSafeGetTemplate(handle), &TemplateRecord::type);
}

uint32_t ksrTemplateGetUserID(KsrHandle handle) {
    return exportedField(ksrSafeGetTemplate(handle), &TemplateRecord::userId);
}

uint32_t ksrTemplateGetFinger(KsrHandle handle) {
    return exportedField(ksrSafeGetTemplate(handle), &TemplateRecord::finger);
}

PalStatus ksrTemplateSetFinger(KsrHandle handle, uint32_t finger) {
    return exported([&] {
        const TemplatePtr record = ksrSafeGetTemplate(handle);
        if (!record) return palFail(PAL_STATUS_INVALID_HANDLE);
        record->finger = finger;
        return PAL_STATUS_SUCCESS;
    });
}

uint32_t ksrTemplateGetFeatures(KsrHandle handle) {
    return exportedField(ksrSafeGetTemplate(handle), &TemplateRecord::features);
}
