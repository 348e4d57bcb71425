#include "ksr/database.h"

#include "core/caller_buffer.h"
#include "dss/database.h"
#include "ksr/api/exported.h"
#include "pal/text.h"

using namespace ksr;

namespace {

constexpr PalStatus kNullOutHandle = PAL_STATUS_NOT_INITIALIZED;

Result<std::string> locatorText(const char* locator) {
    if (!locator) return palFail(PAL_STATUS_INVALID_PARAMETER);
    return std::string(locator);
}

Result<std::string> locatorText(const KsrWideChar* locator) {
    if (!locator) return palFail(PAL_STATUS_INVALID_PARAMETER);
    return palWideToStr(locator, kDssLocatorCapacity);
}

template <class T>
PalStatus handOut(const Result<std::shared_ptr<T>>& opened, KsrHandle& handle) {
    PAL_TRY(opened);
    const KsrHandle given = (*opened)->handle();
    if (given == 0) return palFail(dssStaleStatus(T::kHandleType));  // another thread has closed its parent
    handle = given;
    return PAL_STATUS_SUCCESS;
}

template <class Char>
PalStatus openDatabase(KsrHandle clientHandle, const Char* locator, KsrHandle* database) {
    PAL_TRY_ASSIGN(const ClientPtr client, ksrUsableClient(clientHandle));
    PAL_TRY_ASSIGN(const std::string text, locatorText(locator));
    if (!database) return palFail(kNullOutHandle);
    return handOut(ksrDatabaseOpen(client, text), *database);
}

template <class Char>
PalStatus formatDatabase(KsrHandle clientHandle, const Char* locator) {
    PAL_TRY_ASSIGN(const ClientPtr client, ksrUsableClient(clientHandle));
    PAL_TRY_ASSIGN(const std::string text, locatorText(locator));
    return ksrDatabaseFormat(client, text);
}

template <class Char>
PalStatus restoreLocator(KsrHandle clientHandle, const Char* locator, const uint8_t* image, uint32_t length) {
    PAL_TRY_ASSIGN(const std::string text, locatorText(locator));
    if (!image) return palFail(PAL_STATUS_NULL_ARGUMENT);
    PAL_TRY_ASSIGN(const ClientPtr client, ksrUsableClient(clientHandle));
    return ksrDatabaseRestoreLocator(client, text, viewOf(image, length));
}

Result<DatabasePtr> databaseWithImage(KsrHandle handle) {
    PAL_TRY_ASSIGN(DatabasePtr database, dssUsable<DssDatabase>(handle));
    PAL_TRY(dssCheckHasImage(database->mount->locator));
    return database;
}

template <class T>
PalStatus openObject(KsrHandle parentHandle, DssOrigin origin, KsrHandle* object) {
    PAL_TRY_ASSIGN(const auto parent, dssUsable<typename T::Parent>(parentHandle));
    if (!object) return palFail(kNullOutHandle);
    return handOut(ksrDatabaseObject<T>(*parent, origin), *object);
}

template <class T>
PalStatus closeObject(KsrHandle handle) {
    PAL_TRY_ASSIGN(const auto object, dssUsable<T>(handle, DssNeeds::Closing));
    return ksrDatabaseCloseObject(*object);
}

template <class T>
PalStatus deleteObject(KsrHandle handle) {
    PAL_TRY_ASSIGN(const auto object, dssUsable<T>(handle));
    return ksrDatabaseDeleteObject(*object);
}

// A template's bytes are stored behind a form byte; the others' as they are.
PalStatus store(DssItemObject& object, uint32_t tag, ByteView data) { return ksrDatabaseSetData(object, tag, data); }
Result<SecretBytes> load(DssItemObject& object, uint32_t tag) { return ksrDatabaseGetData(object, tag); }

PalStatus store(DssTemplate& object, uint32_t tag, ByteView data) {
    return ksrDatabaseStoreTemplate(object, tag, DssTemplateForm::Plain, data);
}

Result<SecretBytes> load(DssTemplate& object, uint32_t tag) {
    PAL_TRY_ASSIGN(DssTemplateData data, ksrDatabaseLoadTemplate(object, tag));
    if (data.form != DssTemplateForm::Plain) return palFail(DSS_STATUS_BAD_DATA);
    return std::move(data.bytes);
}

template <class T>
PalStatus setData(KsrHandle handle, uint32_t tag, const uint8_t* data, uint32_t length) {
    PAL_TRY_ASSIGN(const auto object, dssUsable<T>(handle));
    if (tag == 0) return palFail(PAL_STATUS_INVALID_PARAMETER);
    if (!data) return palFail(PAL_STATUS_NULL_ARGUMENT);
    return store(*object, tag, viewOf(data, length));
}

template <class T>
PalStatus getData(KsrHandle handle, uint32_t tag, uint8_t** data, uint32_t* length) {
    PAL_TRY_ASSIGN(const auto object, dssUsable<T>(handle));
    if (std::is_same_v<T, DssStorage> && !data) return palFail(PAL_STATUS_NULL_ARGUMENT);  // before the tag, there
    if (tag == 0) return palFail(PAL_STATUS_INVALID_PARAMETER);
    if (!data || !length) return palFail(PAL_STATUS_NULL_ARGUMENT);
    PAL_TRY_ASSIGN(const SecretBytes bytes, load(*object, tag));
    const KsrBuffer buffer = copyForCaller(bytes);
    *data = buffer.data;
    *length = buffer.length;
    return PAL_STATUS_SUCCESS;
}

template <class T>
PalStatus deleteData(KsrHandle handle, uint32_t tag) {
    PAL_TRY_ASSIGN(const auto object, dssUsable<T>(handle));
    return ksrDatabaseDeleteData(*object, tag);
}

}  // namespace

PalStatus ksrDatabaseEraseDatabase(KsrHandle client, KsrHandle database) {
    return exported([&] {
        PAL_TRY(ksrUsableClient(client));
        PAL_TRY_ASSIGN(const DatabasePtr open, dssUsable<DssDatabase>(database));
        return ksrDatabaseErase(*open);
    });
}

PalStatus ksrDatabaseBackup(KsrHandle database, uint8_t* buffer, uint32_t* length) {
    return exported([&] {
        PAL_TRY_ASSIGN(const DatabasePtr open, databaseWithImage(database));
        if (!length) return palFail(PAL_STATUS_NULL_ARGUMENT);
        if (!buffer) {
            PAL_TRY_ASSIGN(*length, ksrDatabaseBackupSize(*open));
            return PAL_STATUS_SUCCESS;
        }
        PAL_TRY_ASSIGN(const Bytes image, ksrDatabaseBackupImage(*open, *length));
        storeBytes(spanOf(buffer, *length), 0, image);
        return PAL_STATUS_SUCCESS;
    });
}

PalStatus ksrDatabaseRestore(KsrHandle database, const uint8_t* image, uint32_t length) {
    return exported([&] {
        PAL_TRY_ASSIGN(const DatabasePtr open, databaseWithImage(database));
        if (!image) return palFail(PAL_STATUS_NULL_ARGUMENT);
        return ksrDatabaseRestoreImage(*open, viewOf(image, length));
    });
}

PalStatus ksrDatabaseRestoreExA(KsrHandle client, const char* locator, const uint8_t* image, uint32_t length) {
    return exported([&] { return restoreLocator(client, locator, image, length); });
}

PalStatus ksrDatabaseRestoreExW(KsrHandle client, const KsrWideChar* locator, const uint8_t* image, uint32_t length) {
    return exported([&] { return restoreLocator(client, locator, image, length); });
}

PalStatus ksrDatabaseCreateAppStorage(KsrHandle database, const char* name, uint32_t, KsrHandle* appStorage) {
    return exported([&] {
        PAL_TRY_ASSIGN(const DatabasePtr open, dssUsable<DssDatabase>(database));
        if (!appStorage) return palFail(kNullOutHandle);
        if (!name) return palFail(PAL_STATUS_INVALID_PARAMETER);
        return handOut(ksrDatabaseOpenAppStorage(*open, name), *appStorage);
    });
}

PalStatus ksrDatabaseGetUserCount(KsrHandle appStorage, uint32_t* count) {
    return exported([&] {
        PAL_TRY_ASSIGN(const AppStoragePtr open, dssUsable<DssAppStorage>(appStorage));
        if (!count) return palFail(kNullOutHandle);
        PAL_TRY_ASSIGN(*count, ksrDatabaseCountUsers(*open));
        return PAL_STATUS_SUCCESS;
    });
}

PalStatus ksrDatabaseOpenA(KsrHandle client, const char* locator, KsrHandle* database) {
    return exported([&] { return openDatabase(client, locator, database); });
}

PalStatus ksrDatabaseOpenW(KsrHandle client, const KsrWideChar* locator, KsrHandle* database) {
    return exported([&] { return openDatabase(client, locator, database); });
}

PalStatus ksrDatabaseClose(KsrHandle database) {
    return exported([&] { return closeObject<DssDatabase>(database); });
}

PalStatus ksrDatabaseFormatDatabaseA(KsrHandle client, const char* locator) {
    return exported([&] { return formatDatabase(client, locator); });
}

PalStatus ksrDatabaseFormatDatabaseW(KsrHandle client, const KsrWideChar* locator) {
    return exported([&] { return formatDatabase(client, locator); });
}

PalStatus ksrDatabaseCloseAppStorage(KsrHandle appStorage) {
    return exported([&] { return closeObject<DssAppStorage>(appStorage); });
}

PalStatus ksrDatabaseDeleteAppStorage(KsrHandle appStorage) {
    return exported([&] { return deleteObject<DssAppStorage>(appStorage); });
}

PalStatus ksrDatabaseCreateUser(KsrHandle appStorage, KsrHandle* user) {
    return exported([&] { return openObject<DssUser>(appStorage, DssOrigin::New, user); });
}

PalStatus ksrDatabaseOpenFirstUser(KsrHandle appStorage, KsrHandle* user) {
    return exported([&] { return openObject<DssUser>(appStorage, DssOrigin::First, user); });
}

PalStatus ksrDatabaseOpenNextUser(KsrHandle appStorage, KsrHandle* user) {
    return exported([&] { return openObject<DssUser>(appStorage, DssOrigin::Next, user); });
}

PalStatus ksrDatabaseCloseUser(KsrHandle user) {
    return exported([&] { return closeObject<DssUser>(user); });
}

PalStatus ksrDatabaseDeleteUser(KsrHandle user) {
    return exported([&] { return deleteObject<DssUser>(user); });
}

PalStatus ksrDatabaseSetUserData(KsrHandle user, uint32_t tag, const uint8_t* data, uint32_t length) {
    return exported([&] { return setData<DssUser>(user, tag, data, length); });
}

PalStatus ksrDatabaseGetUserData(KsrHandle user, uint32_t tag, uint8_t** data, uint32_t* length) {
    return exported([&] { return getData<DssUser>(user, tag, data, length); });
}

PalStatus ksrDatabaseDeleteUserData(KsrHandle user, uint32_t tag) {
    return exported([&] { return deleteData<DssUser>(user, tag); });
}

PalStatus ksrDatabaseCreateTemplate(KsrHandle user, KsrHandle* stored) {
    return exported([&] { return openObject<DssTemplate>(user, DssOrigin::New, stored); });
}

PalStatus ksrDatabaseOpenFirstTemplate(KsrHandle user, KsrHandle* stored) {
    return exported([&] { return openObject<DssTemplate>(user, DssOrigin::First, stored); });
}

PalStatus ksrDatabaseOpenNextTemplate(KsrHandle user, KsrHandle* stored) {
    return exported([&] { return openObject<DssTemplate>(user, DssOrigin::Next, stored); });
}

PalStatus ksrDatabaseCloseTemplate(KsrHandle stored) {
    return exported([&] { return closeObject<DssTemplate>(stored); });
}

PalStatus ksrDatabaseDeleteTemplate(KsrHandle stored) {
    return exported([&] { return deleteObject<DssTemplate>(stored); });
}

PalStatus ksrDatabaseSetTemplateData(KsrHandle stored, uint32_t tag, const uint8_t* data, uint32_t length) {
    return exported([&] { return setData<DssTemplate>(stored, tag, data, length); });
}

PalStatus ksrDatabaseGetTemplateData(KsrHandle stored, uint32_t tag, uint8_t** data, uint32_t* length) {
    return exported([&] { return getData<DssTemplate>(stored, tag, data, length); });
}

PalStatus ksrDatabaseCreateStorage(KsrHandle appStorage, KsrHandle* storage) {
    return exported([&] { return openObject<DssStorage>(appStorage, DssOrigin::New, storage); });
}

PalStatus ksrDatabaseOpenFirstStorage(KsrHandle appStorage, KsrHandle* storage) {
    return exported([&] { return openObject<DssStorage>(appStorage, DssOrigin::First, storage); });
}

PalStatus ksrDatabaseOpenNextStorage(KsrHandle appStorage, KsrHandle* storage) {
    return exported([&] { return openObject<DssStorage>(appStorage, DssOrigin::Next, storage); });
}

PalStatus ksrDatabaseCloseStorage(KsrHandle storage) {
    return exported([&] { return closeObject<DssStorage>(storage); });
}

PalStatus ksrDatabaseSetStorageData(KsrHandle storage, uint32_t tag, const uint8_t* data, uint32_t length) {
    return exported([&] { return setData<DssStorage>(storage, tag, data, length); });
}

PalStatus ksrDatabaseGetStorageData(KsrHandle storage, uint32_t tag, uint8_t** data, uint32_t* length) {
    return exported([&] { return getData<DssStorage>(storage, tag, data, length); });
}

PalStatus ksrDatabaseDeleteStorageData(KsrHandle storage, uint32_t tag) {
    return exported([&] { return deleteData<DssStorage>(storage, tag); });
}
