#include "dss/database.h"

#include "core/pump.h"
#include "dss/layout.h"
#include "dss/mounts.h"
#include "dss/operations.h"

namespace ksr {
namespace {

constexpr Millis kFormatTimeout = 3900000;

// A database in a sensor is reached through sensor control, which only the pump runs. Inside a visit (a callback on the
// service thread, or on a caller that pumps) the pump can run nothing before the caller returns, so the call would sit
// out the sensor's time-outs while every sensor waited, and then fail. It gives up at once instead, as at the end of
// its time-out, with nothing done.
PalStatus reachable(const KsrClient& client, const DssLocator& locator) {
    const bool throughPump = locator.kind == DssLocator::Kind::Sensor && client.system->pump->isVisiting();
    return throughPump ? palFail(PAL_STATUS_TIMEOUT) : PAL_STATUS_SUCCESS;
}

PalStatus reachable(const DssObject& object) { return reachable(*object.client, object.mount->locator); }

// The one way to call an operation on an object, which the work keeps alive.
template <class T = void, class Object, class Operation>
Outcome<T> callOn(Object& object, DssWorkId id, Operation operation, Millis timeout = kDssCallTimeout) {
    PAL_TRY(reachable(object));
    const auto work = [&object, id, operation, alive = object.shared_from_this()]() -> Outcome<T> {
        PAL_TRY(dssCheck(object, id == DssWorkId::Close ? DssNeeds::Closing : DssNeeds::Working));
        return operation(object);
    };
    return dssCall<T>(dssSubsystemOf(object), id, work, timeout);
}

// What an open makes after its caller has given up would stay open for nobody, so more work follows to take it back.
template <class T, class Open>
Result<std::shared_ptr<T>> callOpen(DssSubsystem& subsystem, DssWorkId id, Open open) {
    const auto made = std::make_shared<std::weak_ptr<T>>();  // the worker's
    Result<std::shared_ptr<T>> result = dssCall<std::shared_ptr<T>>(subsystem, id, [made, open] {
        Result<std::shared_ptr<T>> opened = open();
        *made = opened.valueOr(nullptr);
        return opened;
    });
    if (result.status() == PAL_STATUS_TIMEOUT) {
        dssPost(subsystem, DssWorkId::Close, [made] {
            if (const std::shared_ptr<T> object = made->lock()) dssObjectAbandon(*object);
        });
    }
    return result;
}

Result<DssLocator> locatorOfName(const ClientPtr& client, std::string_view name) {
    PAL_TRY(ksrClientCheck(client));
    PAL_TRY_ASSIGN(const std::string text, dssLocatorFromName(name));
    return dssLocatorParse(text);
}

PalStatus checkTag(uint32_t tag) { return tag == 0 ? palFail(PAL_STATUS_INVALID_PARAMETER) : PAL_STATUS_SUCCESS; }

}  // namespace

PalStatus dssStaleStatus(KsrHandleType type) {
    switch (type) {
        case KSR_HANDLE_DATABASE: return DSS_STATUS_UNKNOWN_DATABASE;
        case KSR_HANDLE_USER: return DSS_STATUS_UNKNOWN_USER;
        case KSR_HANDLE_DATABASE_TEMPLATE: return DSS_STATUS_UNKNOWN_TEMPLATE;
        default: return PAL_STATUS_INVALID_HANDLE;
    }
}

PalStatus dssCheck(const DssObject& object, DssNeeds needs) {
    if (object.closed) return palFail(dssStaleStatus(object.type));
    const bool closing = needs == DssNeeds::Closing;
    if (closing && object.type == KSR_HANDLE_DATABASE) return PAL_STATUS_SUCCESS;
    if (!object.mount->mounted) return palFail(DSS_STATUS_NO_VOLUME);
    return closing || object.mount->medium->present() ? PAL_STATUS_SUCCESS : palFail(PAL_STATUS_SENSOR_NOT_FOUND);
}

void DssDatabase::closeWithClient() {
    dssPost(dssSubsystemOf(*this), DssWorkId::Close,
            [self = shared_from_this()] { palTolerate(dssObjectClose(*self)); });
}

Result<DatabasePtr> ksrDatabaseOpen(const ClientPtr& client, std::string_view locator) {
    PAL_TRY(ksrClientCheck(client));
    PAL_TRY_ASSIGN(const DssLocator parsed, dssLocatorParse(locator));
    PAL_TRY(reachable(*client, parsed));
    return callOpen<DssDatabase>(*client->system->dss, DssWorkId::OpenDatabase,
                                 [=] { return dssDatabaseOpen(client, parsed); });
}

PalStatus ksrDatabaseErase(DssDatabase& database) {
    return callOn(database, DssWorkId::Format, dssDatabaseErase, kFormatTimeout);
}

PalStatus ksrDatabaseFormat(const ClientPtr& client, std::string_view locator) {
    PAL_TRY_ASSIGN(const DssLocator parsed, locatorOfName(client, locator));
    PAL_TRY(reachable(*client, parsed));
    DssSubsystem& subsystem = *client->system->dss;
    const auto format = [&subsystem, parsed] { return dssLocatorFormat(subsystem, parsed); };
    return dssCall<void>(subsystem, DssWorkId::Format, format, kFormatTimeout);
}

PalStatus ksrDatabaseRestoreLocator(const ClientPtr& client, std::string_view locator, ByteView image) {
    PAL_TRY_ASSIGN(const DssLocator parsed, locatorOfName(client, locator));
    PAL_TRY(dssCheckHasImage(parsed));
    PAL_TRY(reachable(*client, parsed));
    DssSubsystem& subsystem = *client->system->dss;
    const auto restore = [&subsystem, parsed, copy = copyOf(image)] {
        return dssLocatorRestore(subsystem, parsed, copy);
    };
    return dssCall<void>(subsystem, DssWorkId::Restore, restore, kFormatTimeout);
}

PalStatus dssCheckHasImage(const DssLocator& locator) {
    return locator.kind == DssLocator::Kind::Sensor ? PAL_STATUS_SUCCESS : palFail(PAL_STATUS_NOT_SUPPORTED);
}

Result<uint32_t> ksrDatabaseBackupSize(DssDatabase& database) {
    return callOn<uint32_t>(database, DssWorkId::Backup, dssDatabaseBackupSize);
}

Result<Bytes> ksrDatabaseBackupImage(DssDatabase& database, uint32_t length) {
    return callOn<Bytes>(database, DssWorkId::Backup, [=](auto& open) { return dssDatabaseBackup(open, length); });
}

PalStatus ksrDatabaseRestoreImage(DssDatabase& database, ByteView image) {
    PAL_TRY(dssCheckHasImage(database.mount->locator));
    return callOn(database, DssWorkId::Restore,
                  [copy = copyOf(image)](auto& open) { return dssDatabaseRestore(open, copy); });
}

PalStatus ksrDatabaseRebind(DssObject& object) {
    PAL_TRY(reachable(object));
    return dssCall<void>(dssSubsystemOf(object), DssWorkId::OpenDatabase, [alive = object.shared_from_this()] {
        PAL_TRY(dssCheck(*alive, DssNeeds::Closing));
        PAL_TRY(alive->mount->medium->rebind());
        return dssCheck(*alive);
    });
}

Result<AppStoragePtr> ksrDatabaseOpenAppStorage(DssDatabase& database, std::string_view name) {
    if (name.size() > kFssLongestName) return palFail(PAL_STATUS_INVALID_PARAMETER);
    PAL_TRY(reachable(database));
    const auto open = [alive = database.shared_from_this(), copy = std::string(name)]() -> Result<AppStoragePtr> {
        PAL_TRY(dssCheck(*alive));
        return dssAppStorageCreate(alive->database(), copy);
    };
    return callOpen<DssAppStorage>(dssSubsystemOf(database), DssWorkId::Create, open);
}

Result<uint32_t> ksrDatabaseCountUsers(DssAppStorage& appStorage) {
    return callOn<uint32_t>(appStorage, DssWorkId::CountUsers, dssLayoutCountUsers);
}

template <class T>
Result<std::shared_ptr<T>> ksrDatabaseObject(typename T::Parent& parent, DssOrigin origin, DssWalk walk) {
    PAL_TRY(reachable(parent));
    const bool isNew = origin == DssOrigin::New;
    const auto open = [=, alive = parent.shared_from_this()]() -> Result<std::shared_ptr<T>> {
        PAL_TRY(dssCheck(*alive));
        auto object = std::make_shared<T>(*alive);
        PAL_TRY(isNew ? dssObjectCreate(*object) : dssObjectOpen(*object, origin == DssOrigin::First, walk.get()));
        return object;
    };
    return callOpen<T>(dssSubsystemOf(parent), isNew ? DssWorkId::Create : DssWorkId::Open, open);
}

template Result<UserPtr> ksrDatabaseObject<DssUser>(DssAppStorage&, DssOrigin, DssWalk);
template Result<DatabaseTemplatePtr> ksrDatabaseObject<DssTemplate>(DssUser&, DssOrigin, DssWalk);
template Result<StoragePtr> ksrDatabaseObject<DssStorage>(DssAppStorage&, DssOrigin, DssWalk);

PalStatus ksrDatabaseCloseObject(DssObject& object) { return callOn(object, DssWorkId::Close, dssObjectClose); }

PalStatus ksrDatabaseDeleteObject(DssObject& object) { return callOn(object, DssWorkId::Delete, dssObjectDelete); }

PalStatus ksrDatabaseSetData(DssItemObject& object, uint32_t tag, ByteView data) {
    PAL_TRY(checkTag(tag));
    if (data.empty()) return palFail(PAL_STATUS_INVALID_PARAMETER);
    return callOn(object, DssWorkId::SetData,
                  [item = DssDataItem{tag, secretCopyOf(data)}](auto& open) { return dssItemAdd(open, item); });
}

Result<SecretBytes> ksrDatabaseGetData(DssItemObject& object, uint32_t tag) {
    PAL_TRY(checkTag(tag));
    return callOn<SecretBytes>(object, DssWorkId::GetData, [tag](auto& open) { return dssItemFind(open, tag); });
}

PalStatus ksrDatabaseDeleteData(DssItemObject& object, uint32_t tag) {
    PAL_TRY(checkTag(tag));
    return callOn(object, DssWorkId::DeleteData, [tag](auto& open) { return dssItemRemove(open, tag); });
}

PalStatus ksrDatabaseStoreTemplate(DssTemplate& stored, uint32_t tag, DssTemplateForm form, ByteView bytes) {
    if (bytes.empty()) return palFail(PAL_STATUS_INVALID_PARAMETER);
    return ksrDatabaseSetData(stored, tag, SecretWriter().u8(static_cast<uint8_t>(form)).bytes(bytes).take());
}

Result<DssTemplateData> ksrDatabaseLoadTemplate(DssTemplate& stored, uint32_t tag) {
    PAL_TRY_ASSIGN(SecretBytes item, ksrDatabaseGetData(stored, tag));
    if (item.size() == kDssBareTemplateSize) return DssTemplateData{DssTemplateForm::Plain, std::move(item)};
    ByteReader reader(item);
    const DssTemplateForm form{reader.u8()};
    if (form != DssTemplateForm::Plain && form != DssTemplateForm::Packed) return palFail(DSS_STATUS_BAD_DATA);
    return DssTemplateData{form, secretCopyOf(reader.rest())};
}

}  // namespace ksr
