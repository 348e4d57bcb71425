// The database as the exports and the workflows use it: blocking calls on objects. include/ksr/database.h says what
// each does and how it fails.
//
// Any thread may call them but the database worker, on which they run. Each checks its object again when its turn
// comes, so one that another thread has closed meanwhile gives the status of a stale handle. What they open has a
// handle, and stays open until it or a parent is closed.
#pragma once

#include "dss/objects.h"

namespace ksr {

// What an object must have for a call to be made on it.
enum class DssNeeds {
    Closing,  // a mounted volume, unless it is the database itself
    Working,  // a mounted volume, and its sensor if it is kept in one
};

PalStatus dssStaleStatus(KsrHandleType type);
// The stale status of its type, DSS_STATUS_NO_VOLUME or PAL_STATUS_SENSOR_NOT_FOUND.
PalStatus dssCheck(const DssObject& object, DssNeeds needs = DssNeeds::Working);

// The look-up and the check with which every call on a handle begins; its client must be serving.
template <class T>
Result<std::shared_ptr<T>> dssUsable(KsrHandle handle, DssNeeds needs = DssNeeds::Working) {
    std::shared_ptr<T> object = ksrSafeGetObject<T>(handle);
    if (!object) return palFail(dssStaleStatus(T::kHandleType));
    PAL_TRY(ksrClientCheckServing(*object->client));
    PAL_TRY(dssCheck(*object, needs));
    return object;
}

Result<DatabasePtr> ksrDatabaseOpen(const ClientPtr& client, std::string_view locator);
PalStatus ksrDatabaseErase(DssDatabase& database);
// These two take a sensor's bare name too.
PalStatus ksrDatabaseFormat(const ClientPtr& client, std::string_view locator);
PalStatus ksrDatabaseRestoreLocator(const ClientPtr& client, std::string_view locator, ByteView image);

// PAL_STATUS_NOT_SUPPORTED unless the database is kept in a sensor.
PalStatus dssCheckHasImage(const DssLocator& locator);
Result<uint32_t> ksrDatabaseBackupSize(DssDatabase& database);
Result<Bytes> ksrDatabaseBackupImage(DssDatabase& database, uint32_t length);
PalStatus ksrDatabaseRestoreImage(DssDatabase& database, ByteView image);

// The sensor that keeps the object's database, as the library's own client has it open; 0 for a host file. Any thread.
inline KsrHandle ksrDatabaseSensorHandle(const DssObject& object) { return object.mount->medium->sensorHandle(); }

// Finds the sensor that holds the object again after it was replugged; PAL_STATUS_SENSOR_NOT_FOUND if it is still away.
PalStatus ksrDatabaseRebind(DssObject& object);

Result<AppStoragePtr> ksrDatabaseOpenAppStorage(DssDatabase& database, std::string_view name);
Result<uint32_t> ksrDatabaseCountUsers(DssAppStorage& appStorage);

enum class DssOrigin { New, First, Next };

// T is DssUser, DssTemplate or DssStorage. First and Next go through the walk's listing when there is one.
template <class T>
Result<std::shared_ptr<T>> ksrDatabaseObject(typename T::Parent& parent, DssOrigin origin, DssWalk walk = nullptr);

PalStatus ksrDatabaseCloseObject(DssObject& object);
// For anything but a database. It must still be closed.
PalStatus ksrDatabaseDeleteObject(DssObject& object);

// The bytes as they are stored: for a template, with their form byte.
PalStatus ksrDatabaseSetData(DssItemObject& object, uint32_t tag, ByteView data);
Result<SecretBytes> ksrDatabaseGetData(DssItemObject& object, uint32_t tag);
PalStatus ksrDatabaseDeleteData(DssItemObject& object, uint32_t tag);

// The first byte of a template's item says what follows.
enum class DssTemplateForm : uint8_t { Plain = 1, Packed = 2 };

inline constexpr size_t kDssBareTemplateSize = 1024;

struct DssTemplateData {
    DssTemplateForm form;
    SecretBytes bytes;
};

PalStatus ksrDatabaseStoreTemplate(DssTemplate& stored, uint32_t tag, DssTemplateForm form, ByteView bytes);
// An item of exactly 1024 bytes has no form byte, and is plain. DSS_STATUS_BAD_DATA for an unknown form.
Result<DssTemplateData> ksrDatabaseLoadTemplate(DssTemplate& stored, uint32_t tag);

}  // namespace ksr
