#include "ksr/workflows/users.h"

#include "ksr/workflows.h"
#include "pal/event_log.h"

namespace ksr {
namespace {

constexpr uint32_t kFingerRemovedEvent = 0x40040017;

Result<bool> hasId(DssUser& user, ByteView userId) {
    PAL_TRY_ASSIGN(const SecretBytes id, ksrUserGetId(user));
    return sameBytes(id, userId);
}

Result<bool> hasTemplate(DssUser& user) {
    const PalStatus status = dssOpen<DssTemplate>(user, DssOrigin::First).status();
    if (status != PAL_STATUS_SUCCESS && status != DSS_STATUS_NO_MORE_ITEMS) return palFail(status);
    return status == PAL_STATUS_SUCCESS;
}

template <class T, class Load>
Result<std::vector<T>> loadEachTemplate(DssUser& user, Load load) {
    std::vector<T> loaded;
    PAL_TRY(dssForEach<DssTemplate>(user, [&](Opened<DssTemplate>& stored) {
        PAL_TRY_ASSIGN(loaded.emplace_back(), load(*stored));
        return PAL_STATUS_SUCCESS;
    }));
    return loaded;
}

PalStatus removeTemplate(const KsrSensor& sensor, DssUser& user, uint8_t finger) {
    const auto isOfFinger = [&](DssTemplate& stored) -> Result<bool> {
        PAL_TRY_ASSIGN(const TemplatePtr record, ksrDatabaseExGetTemplateData(stored, sensor));
        return record->finger == finger;
    };
    PAL_TRY_ASSIGN(Opened<DssTemplate> stored, dssFind<DssTemplate>(user, isOfFinger));
    PAL_TRY(ksrDatabaseDeleteObject(*stored));
    return stored.close();
}

}  // namespace

Result<Opened<DssUser>> ksrExFindUser(DssAppStorage& appStorage, ByteView userId) {
    return dssFind<DssUser>(appStorage, [&](DssUser& user) { return hasId(user, userId); });
}

Result<Opened<DssUser>> ksrExCreateUser(DssAppStorage& appStorage, ByteView userId, ByteView authDigest) {
    PAL_TRY_ASSIGN(Opened<DssUser> user, dssOpen<DssUser>(appStorage, DssOrigin::New));
    PalStatus status = ksrDatabaseSetData(*user, kUserIdItem, userId);
    if (status == PAL_STATUS_SUCCESS && !authDigest.empty()) {
        status = ksrDatabaseSetData(*user, kAuthDigestItem, authDigest);
    }
    if (status == PAL_STATUS_SUCCESS) return user;
    user.discard();
    return palFail(status);
}

Result<std::vector<SecretBytes>> ksrExLoadPackedTemplates(DssUser& user) {
    return loadEachTemplate<SecretBytes>(user, ksrDatabaseLoadPacked);
}

Result<std::vector<TemplatePtr>> ksrExLoadTemplates(const KsrSensor& sensor, DssUser& user) {
    return loadEachTemplate<TemplatePtr>(
        user, [&](DssTemplate& stored) { return ksrDatabaseExGetTemplateData(stored, sensor); });
}

Result<std::vector<SecretBytes>> ksrExGetEnrolledUserList(DssAppStorage& appStorage) {
    std::vector<SecretBytes> ids;
    PAL_TRY(dssForEach<DssUser>(appStorage, [&](Opened<DssUser>& user) {
        PAL_TRY_ASSIGN(const bool enrolled, hasTemplate(*user));
        if (!enrolled) return PAL_STATUS_SUCCESS;
        PAL_TRY_ASSIGN(ids.emplace_back(), ksrUserGetId(*user));
        return PAL_STATUS_SUCCESS;
    }));
    return ids;
}

Result<size_t> ksrExCountUserTemplates(const KsrSensor& sensor, DssAppStorage& appStorage, ByteView userId) {
    PAL_TRY_ASSIGN(const Opened<DssUser> user, ksrExFindUser(appStorage, userId));
    PAL_TRY_ASSIGN(const std::vector<TemplatePtr> templates, ksrExLoadTemplates(sensor, *user));
    return templates.size();
}

PalStatus ksrExFindFingerElsewhere(DssAppStorage& appStorage, ByteView userId, const TemplateRecord& record) {
    return dssForEach<DssUser>(appStorage, [&](Opened<DssUser>& user) {
        PAL_TRY_ASSIGN(const bool same, hasId(*user, userId));
        if (same) return PAL_STATUS_SUCCESS;
        PAL_TRY_ASSIGN(const std::vector<SecretBytes> records, ksrExLoadPackedTemplates(*user));
        return ksrExCheckFingerIsFree(records, record.finger);
    });
}

PalStatus ksrExRemoveUserFinger(const KsrSensor& sensor, DssAppStorage& appStorage, ByteView userId, uint8_t finger) {
    PAL_TRY_ASSIGN(const SecretBytes place, ksrKeyBlockPlaceOf(appStorage));
    PAL_TRY_ASSIGN(Opened<DssUser> user, ksrExFindUser(appStorage, userId));
    const uint32_t number = user->id;
    bool userStays = false;
    if (finger != KSR_FINGER_ALL) {
        PAL_TRY(removeTemplate(sensor, *user, finger));
        PAL_TRY_ASSIGN(userStays, hasTemplate(*user));
    }
    if (!userStays) {
        PAL_TRY(ksrDatabaseDeleteObject(*user));
        palTolerate(ksrSensorKeyBlockRelease(sensor, userId, place));
    }
    PAL_TRY(user.close());
    palEventLog(PAL_EVENTLOG_INFORMATION, kFingerRemovedEvent, "ID:0x%08X Index:0x%08X", number, unsigned{finger});
    return PAL_STATUS_SUCCESS;
}

PalStatus ksrExCheckFingerIsFree(std::span<const SecretBytes> packedRecords, uint32_t finger) {
    for (const SecretBytes& packed : packedRecords) {
        PAL_TRY_ASSIGN(const uint8_t taken, ksrPackedTemplateGetFinger(packed));
        if (taken == static_cast<uint8_t>(finger)) return palFail(KSR_STATUS_ALREADY_ENROLLED);
    }
    return PAL_STATUS_SUCCESS;
}

}  // namespace ksr
