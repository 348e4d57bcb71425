#include "ksr/workflows.h"

#include "core/caller_buffer.h"
#include "core/event_callbacks.h"
#include "ksr/api/exported_sensor.h"
#include "ksr/workflows/auth_data.h"
#include "ksr/workflows/enroll_loop.h"
#include "ksr/workflows/enrolment_blob.h"
#include "ksr/workflows/match.h"
#include "ksr/workflows/match_loop.h"
#include "ksr/workflows/transfer.h"

using namespace ksr;

namespace {

template <class... Arguments>
PalStatus allGiven(const Arguments&... arguments) {
    return (static_cast<bool>(arguments) && ...) ? PAL_STATUS_SUCCESS : palFail(PAL_STATUS_NULL_ARGUMENT);
}

// `body` is given the KsrSensor& and the DssAppStorage&.
template <class Body>
PalStatus exportedWorkflow(KsrHandle sensor, KsrHandle appStorageHandle, Body&& body,
                           std::source_location where = std::source_location::current()) {
    const auto withStorage = [&](KsrSensor& open) -> PalStatus {
        const AppStoragePtr appStorage = ksrSafeGetObject<DssAppStorage>(appStorageHandle);
        PAL_TRY(allGiven(appStorage));
        return body(open, *appStorage);
    };
    return exportedOnSensor(sensor, withStorage, where);
}

// For the workflows that take swipes. A sensor runs one of them at a time, so one that would start from another's
// progress callback, or from another thread meanwhile, is refused before it takes anything.
template <class Body>
PalStatus exportedSwipeWorkflow(KsrHandle sensor, KsrHandle appStorageHandle, Body&& body,
                                std::source_location where = std::source_location::current()) {
    const auto alone = [&](KsrSensor& open, DssAppStorage& appStorage) -> PalStatus {
        if (open.swiping.exchange(true)) return palFail(PAL_STATUS_ALREADY_QUEUED);
        // The workflow calls back on this thread, through its progress callback, and uses the system throughout.
        const KsrCallbackScope callingBack;
        const PalStatus status = palGuarded([&] { return body(open, appStorage); });
        open.swiping = false;
        return status;
    };
    return exportedWorkflow(sensor, appStorageHandle, alone, where);
}

// For a record that may be absent or empty, but must not promise bytes that it lacks.
template <class Record>
Result<ByteView> promisedBytes(const Record* record) {
    if (!record) return ByteView();
    if (record->length != 0) PAL_TRY(allGiven(record->data));
    return viewOf(record->data, record->length);
}

Result<Enrollee> enrolleeOf(ByteView userId, uint32_t entryCount, const KsrExPayloadEntry* entries,
                            const KsrBuffer* authData = nullptr) {
    if (userId.empty()) return palFail(PAL_STATUS_INVALID_PARAMETER);
    Enrollee enrollee{userId};
    PAL_TRY_ASSIGN(enrollee.authData, promisedBytes(authData));
    for (const KsrExPayloadEntry& entry : std::span(entries, entries ? entryCount : 0)) {
        PAL_TRY_ASSIGN(const ByteView data, promisedBytes(&entry));
        enrollee.entries.push_back({entry.key, secretCopyOf(data)});
    }
    return enrollee;
}

PalStatus enrollTemplate(const KsrSensor& sensor, DssAppStorage& appStorage, const KsrBuffer* userId,
                         uint32_t entryCount, const KsrExPayloadEntry* entries, const KsrBuffer* authData,
                         KsrHandle templateHandle) {
    const TemplatePtr record = ksrSafeGetTemplate(templateHandle);
    PAL_TRY(allGiven(userId, record));
    PAL_TRY_ASSIGN(const Enrollee enrollee, enrolleeOf(viewOf(userId), entryCount, entries, authData));
    return ksrExStoreTemplate(sensor, appStorage, enrollee, *record).status();
}

PalStatus giveToCaller(const Result<SecretBytes>& bytes, KsrBuffer* buffer) {
    PAL_TRY(bytes);
    if (buffer) *buffer = copyForCaller(*bytes);
    return PAL_STATUS_SUCCESS;
}

PalStatus bindTemplate(const KsrSensor& sensor, const KsrBuffer* userId, uint32_t entryCount,
                       const KsrExPayloadEntry* entries, const KsrBuffer* authData, KsrHandle templateHandle,
                       KsrBuffer* blob) {
    const TemplatePtr record = ksrSafeGetTemplate(templateHandle);
    PAL_TRY(allGiven(userId, record, blob, entries || entryCount == 0 || authData));
    PAL_TRY_ASSIGN(const Enrollee enrollee, enrolleeOf(viewOf(userId), entryCount, entries, authData));
    return giveToCaller(ksrExBindTemplate(sensor, enrollee, *record), blob);
}

PalStatus importUser(const KsrSensor& sensor, DssAppStorage& appStorage, ByteView userId, uint32_t count,
                     const KsrExImportEntry* entries, const KsrBuffer* authData) {
    PAL_TRY(allGiven(entries));
    if (count == 0) return palFail(PAL_STATUS_INVALID_PARAMETER);
    PAL_TRY_ASSIGN(const Enrollee enrollee, authData ? enrolleeOf(userId, 0, nullptr, authData)
                                                     : enrolleeOf(userId, entries->payloadCount, entries->payload));
    std::vector<ByteView> containers;
    for (const KsrExImportEntry& entry : std::span(entries, count)) {
        containers.push_back(viewOf(entry.data, entry.length));
    }
    return ksrExImportUser(sensor, appStorage, enrollee, containers);
}

// An array for the caller and the buffers that it points to: all of them are handed out, or none.
class CallerBlocks {
public:
    KsrBuffer copy(ByteView bytes) {
        auto& block = blocks_.emplace_back(nullptr, freeCallerBuffer);
        const KsrBuffer buffer = copyForCaller(bytes);
        block.reset(buffer.data);
        return buffer;
    }

    // Null for no records.
    template <class Record>
    Record* handOut(const std::vector<Record>& records) {
        if (records.empty()) return nullptr;
        void* const array = copy(viewOf(records.data(), records.size() * sizeof(Record))).data;
        for (auto& block : blocks_) static_cast<void>(block.release());
        return static_cast<Record*>(array);
    }

private:
    std::vector<std::unique_ptr<void, void (*)(void*)>> blocks_;
};

}  // namespace

PalStatus ksrExEnrollUser(KsrHandle sensor, uint32_t matcherType, KsrHandle appStorage, const KsrBuffer* userId,
                          uint32_t entryCount, const KsrExPayloadEntry* entries, uint32_t finger,
                          KsrExProgressCallback callback, void* context) {
    return exportedSwipeWorkflow(sensor, appStorage, [&](KsrSensor& open, DssAppStorage& storage) {
        PAL_TRY(allGiven(userId, entries, callback));
        PAL_TRY_ASSIGN(const Enrollee enrollee, enrolleeOf(viewOf(userId), entryCount, entries));
        return ksrExEnrollLoop({open, storage, callback, context}, matcherType, enrollee, finger);
    });
}

PalStatus ksrExVerifyUser(KsrHandle sensor, uint32_t matcherType, KsrHandle appStorage, const KsrBuffer* userId,
                          uint32_t payloadKey, KsrExProgressCallback callback, void* context) {
    return exportedSwipeWorkflow(sensor, appStorage, [&](KsrSensor& open, DssAppStorage& storage) {
        PAL_TRY(allGiven(userId, callback));
        return ksrExMatchLoop({open, storage, callback, context}, matcherType, viewOf(userId), payloadKey);
    });
}

PalStatus ksrExIdentifyUser(KsrHandle sensor, uint32_t matcherType, KsrHandle appStorage, uint32_t payloadKey,
                            KsrExProgressCallback callback, void* context) {
    return exportedSwipeWorkflow(sensor, appStorage, [&](KsrSensor& open, DssAppStorage& storage) {
        PAL_TRY(allGiven(callback));
        return ksrExMatchLoop({open, storage, callback, context}, matcherType, std::nullopt, payloadKey);
    });
}

PalStatus ksrCancelExOperation(KsrHandle sensor) {
    return exportedOnSensor(sensor, [](KsrSensor& open) { return ksrCancelExOperation(open); });
}

PalStatus ksrExIdentifyImage(KsrHandle sensor, uint32_t matcherType, KsrHandle appStorage, KsrHandle imageHandle,
                             uint32_t payloadKey, KsrExMatchList* matches) {
    if (matches) *matches = {};
    return exportedWorkflow(sensor, appStorage, [&](KsrSensor& open, DssAppStorage& storage) {
        const ImagePtr image = ksrSafeGetImage(imageHandle);
        PAL_TRY(allGiven(image, matches));
        PAL_TRY_ASSIGN(const Match match,
                       ksrExMatchImage(open, matcherType, storage, image, {.payloadKey = payloadKey}));
        CallerBlocks blocks;
        const KsrExMatchRecord record{match.finger, blocks.copy(match.userId), match.payload.key,
                                      blocks.copy(match.payload.data)};
        *matches = {1, blocks.handOut(std::vector{record})};
        return PAL_STATUS_SUCCESS;
    });
}

PalStatus ksrExEnrollTemplate(KsrHandle sensor, KsrHandle appStorage, const KsrBuffer* userId, uint32_t entryCount,
                              const KsrExPayloadEntry* entries, KsrHandle templateHandle) {
    return exportedWorkflow(sensor, appStorage, [&](KsrSensor& open, DssAppStorage& storage) {
        return enrollTemplate(open, storage, userId, entryCount, entries, nullptr, templateHandle);
    });
}

PalStatus ksrExEnrollTemplateAlt(KsrHandle sensor, KsrHandle appStorage, const KsrBuffer* userId,
                                 const KsrBuffer* authData, KsrHandle templateHandle) {
    return exportedWorkflow(sensor, appStorage, [&](KsrSensor& open, DssAppStorage& storage) {
        PAL_TRY(allGiven(authData));
        return enrollTemplate(open, storage, userId, 0, nullptr, authData, templateHandle);
    });
}

PalStatus ksrExEnrollTemplateBind(KsrHandle sensor, const KsrBuffer* userId, uint32_t entryCount,
                                  const KsrExPayloadEntry* entries, KsrHandle templateHandle, KsrBuffer* blob) {
    return exportedOnSensor(sensor, [&](KsrSensor& open) {
        return bindTemplate(open, userId, entryCount, entries, nullptr, templateHandle, blob);
    });
}

PalStatus ksrExEnrollTemplateBindAlt(KsrHandle sensor, const KsrBuffer* userId, const KsrBuffer* authData,
                                     uint32_t entryCount, const KsrExPayloadEntry* entries, KsrHandle templateHandle,
                                     KsrBuffer* blob) {
    return exportedOnSensor(sensor, [&](KsrSensor& open) {
        PAL_TRY(allGiven(authData && authData->data));
        return bindTemplate(open, userId, entryCount, entries, authData, templateHandle, blob);
    });
}

PalStatus ksrExEnrollTemplateStore(KsrHandle sensor, KsrHandle appStorage, const KsrBuffer* userId, uint32_t finger,
                                   uint32_t length, const uint8_t* blob) {
    return exportedWorkflow(sensor, appStorage, [&](KsrSensor& open, DssAppStorage& storage) {
        PAL_TRY(allGiven(userId, blob));
        return ksrExEnrollTemplateStore(open, storage, viewOf(userId), finger, viewOf(blob, length));
    });
}

PalStatus ksrExGetEnrolledUserList(KsrHandle sensor, KsrHandle appStorage, KsrBuffer** users, uint32_t* count) {
    return exported([&] {
        const AppStoragePtr storage = ksrSafeGetObject<DssAppStorage>(appStorage);
        PAL_TRY(allGiven(sensor, storage, users, count));
        PAL_TRY(ksrClientCheckServing(*storage->client));
        PAL_TRY_ASSIGN(const std::vector<SecretBytes> ids, ksrExGetEnrolledUserList(*storage));
        CallerBlocks blocks;
        std::vector<KsrBuffer> list;
        for (const SecretBytes& id : ids) list.push_back(blocks.copy(id));
        *users = blocks.handOut(list);
        *count = static_cast<uint32_t>(list.size());
        return PAL_STATUS_SUCCESS;
    });
}

PalStatus ksrExUserTemplatesUpdateCheck(KsrHandle sensor, KsrHandle appStorage, const KsrBuffer* userId,
                                        uint32_t* needed) {
    return exportedWorkflow(sensor, appStorage, [&](KsrSensor&, DssAppStorage& storage) {
        PAL_TRY(allGiven(userId, needed));
        PAL_TRY(ksrExFindUser(storage, viewOf(userId)));
        *needed = 0;
        return PAL_STATUS_SUCCESS;
    });
}

PalStatus ksrExRemoveUserFinger(KsrHandle sensor, KsrHandle appStorage, const KsrBuffer* userId, uint32_t finger) {
    return exportedWorkflow(sensor, appStorage, [&](KsrSensor& open, DssAppStorage& storage) {
        PAL_TRY(allGiven(userId));
        return ksrExRemoveUserFinger(open, storage, viewOf(userId), static_cast<uint8_t>(finger));
    });
}

PalStatus ksrExExportUserTemplates(KsrHandle sensor, KsrHandle appStorage, const KsrBuffer* userId, uint32_t* count,
                                   KsrExTemplateEntry** entries) {
    return exportedWorkflow(sensor, appStorage, [&](KsrSensor& open, DssAppStorage& storage) {
        PAL_TRY(allGiven(userId, count, entries));
        PAL_TRY_ASSIGN(const auto templates, ksrExExportUserTemplates(open, storage, viewOf(userId)));
        CallerBlocks blocks;
        std::vector<KsrExTemplateEntry> list;
        for (const auto& [finger, container] : templates) {
            const KsrBuffer copy = blocks.copy(container);
            list.push_back({finger, copy.length, copy.data});
        }
        *entries = blocks.handOut(list);
        *count = static_cast<uint32_t>(list.size());
        return PAL_STATUS_SUCCESS;
    });
}

PalStatus ksrExImportUser(KsrHandle sensor, KsrHandle appStorage, uint32_t userIdLength, const uint8_t* userId,
                          uint32_t count, const KsrExImportEntry* entries) {
    return exportedWorkflow(sensor, appStorage, [&](KsrSensor& open, DssAppStorage& storage) {
        return importUser(open, storage, viewOf(userId, userIdLength), count, entries, nullptr);
    });
}

PalStatus ksrExImportUserAlt(KsrHandle sensor, KsrHandle appStorage, uint32_t userIdLength, const uint8_t* userId,
                             uint32_t count, const KsrExImportEntry* entries, const KsrBuffer* authData,
                             uint32_t nonZero) {
    return exportedWorkflow(sensor, appStorage, [&](KsrSensor& open, DssAppStorage& storage) {
        PAL_TRY(allGiven(authData, nonZero));
        return importUser(open, storage, viewOf(userId, userIdLength), count, entries, authData);
    });
}

PalStatus ksrExEnrollAuthData(KsrHandle sensor, const KsrBuffer* userId, const KsrExPayloadEntry* entry, uint32_t kind,
                              const KsrBuffer* authData, KsrBuffer* enrolled) {
    return exportedOnSensor(sensor, [&](KsrSensor& open) {
        PAL_TRY(allGiven(userId, entry && entry->data, authData, enrolled));
        PAL_TRY_ASSIGN(const ByteView secret, promisedBytes(authData));
        const ByteView entryData = viewOf(entry->data, entry->length);
        return giveToCaller(ksrExEnrollAuthData(open, viewOf(userId), entryData, kind, secret), enrolled);
    });
}

PalStatus ksrExEnrollAuthDataAlt(KsrHandle sensor, const KsrBuffer* userId, const KsrBuffer* key, uint32_t kind,
                                 const KsrBuffer* authData, KsrBuffer* enrolled) {
    return exportedOnSensor(sensor, [&](KsrSensor& open) {
        PAL_TRY(allGiven(userId, key, authData, enrolled));
        PAL_TRY_ASSIGN(const ByteView secret, promisedBytes(authData));
        return giveToCaller(ksrExEnrollAuthDataAlt(open, viewOf(userId), viewOf(key), kind, secret), enrolled);
    });
}

PalStatus ksrExGetAuthToken(KsrHandle sensor, const KsrBuffer* userId, const KsrExPayloadEntry* entry,
                            const KsrBuffer* enrolled, uint32_t mode, const KsrBuffer* challenge, KsrBuffer* token) {
    return exportedOnSensor(sensor, [&](KsrSensor& open) {
        PAL_TRY(allGiven(userId, entry && entry->data, enrolled));
        const AuthTokenRequest request{viewOf(userId), viewOf(entry->data, entry->length), viewOf(enrolled), mode,
                                       viewOf(challenge)};
        return giveToCaller(ksrExGetAuthToken(open, request), token);
    });
}

PalStatus ksrDatabaseExSetTemplateData(KsrHandle storedHandle, KsrHandle sensorHandle, KsrHandle templateHandle,
                                       uint32_t, const uint8_t*) {
    return exported([&] {
        PAL_TRY_ASSIGN(const DatabaseTemplatePtr stored, dssUsable<DssTemplate>(storedHandle));
        PAL_TRY_ASSIGN(const SensorPtr sensor, ksrUsableSensor(sensorHandle));
        const TemplatePtr record = ksrSafeGetTemplate(templateHandle);
        if (!record) return palFail(PAL_STATUS_NOT_INITIALIZED);
        return ksrDatabaseExSetTemplateData(*stored, *sensor, *record);
    });
}

PalStatus ksrDatabaseExGetTemplateData(KsrHandle storedHandle, KsrHandle sensorHandle, KsrHandle* templateHandle) {
    return exported([&] {
        PAL_TRY_ASSIGN(const DatabaseTemplatePtr stored, dssUsable<DssTemplate>(storedHandle));
        PAL_TRY_ASSIGN(const SensorPtr sensor, ksrUsableSensor(sensorHandle));
        if (!templateHandle) return palFail(PAL_STATUS_NOT_INITIALIZED);
        PAL_TRY_ASSIGN(const TemplatePtr record, ksrDatabaseExGetTemplateData(*stored, *sensor));
        PAL_TRY_ASSIGN(*templateHandle, ksrSafeAddObject(record));
        return PAL_STATUS_SUCCESS;
    });
}
