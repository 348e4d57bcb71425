#include "ksr/workflows/stored_accuracy.h"

#include "dss/opened.h"
#include "dss/sensor_device.h"
#include "scs/sensor_info.h"

namespace ksr {
namespace {

constexpr std::string_view kFeaturesStorage = "FEATURES";
constexpr std::string_view kAccuracyFeature = "FAR";
constexpr uint32_t kFeatureNameItem = 2;
constexpr uint32_t kLevelItem = 102;

uint32_t storedLevel(DssStorage& storage) {
    const SecretBytes name = ksrDatabaseGetData(storage, kFeatureNameItem).valueOr({});
    const SecretBytes level = ksrDatabaseGetData(storage, kLevelItem).valueOr({});
    if (textOf(name) != kAccuracyFeature || level.size() != sizeof(uint32_t)) return KSR_ACCURACY_LEVEL_1;
    return loadU32(level, 0);
}

PalStatus storeLevel(Opened<DssStorage> storage, uint32_t level) {
    palTolerate(ksrDatabaseDeleteData(*storage, kFeatureNameItem));
    palTolerate(ksrDatabaseDeleteData(*storage, kLevelItem));
    PAL_TRY(ksrDatabaseSetData(*storage, kFeatureNameItem, viewOf(kAccuracyFeature)));
    PAL_TRY(ksrDatabaseSetData(*storage, kLevelItem, ByteWriter().u32(level).take()));
    return storage.close();
}

PalStatus syncLevel(KsrClient& client, DssAppStorage& features) {
    Result<Opened<DssStorage>> first = dssOpen<DssStorage>(features, DssOrigin::First);
    if (first.status() != DSS_STATUS_NO_MORE_STORAGES) PAL_TRY(first);
    const uint32_t stored = first.ok() ? storedLevel(**first) : uint32_t{KSR_ACCURACY_LEVEL_1};

    const AccuracyLevel own = client.accuracyLevel();
    if (own.level == stored) return PAL_STATUS_SUCCESS;
    if (!own.chosen) return ksrClientSetAccuracy(client, stored);
    PAL_TRY_ASSIGN(Opened<DssStorage> storage,
                   first.ok() ? std::move(first) : dssOpen<DssStorage>(features, DssOrigin::New));
    return storeLevel(std::move(storage), own.level);
}

}  // namespace

PalStatus ksrSyncMatcherAccuracy(const KsrSensor& sensor) {
    PAL_TRY_ASSIGN(const uint32_t flashSize, scsSensorGetFlashSize(*sensor.scs));
    if (flashSize == 0) return PAL_STATUS_SUCCESS;
    // Opening a sensor database where there is none would make one.
    PAL_TRY_ASSIGN(const bool holdsDatabase, dssSensorHoldsVolume(*sensor.scs));
    if (!holdsDatabase) return PAL_STATUS_SUCCESS;

    PAL_TRY_ASSIGN(Opened<DssDatabase> database, ksrDatabaseOpen(sensor.client, "sensor://" + sensor.deviceName));
    PAL_TRY_ASSIGN(const AppStoragePtr features, ksrDatabaseOpenAppStorage(*database, kFeaturesStorage));
    PAL_TRY(syncLevel(*sensor.client, *features));
    return database.close();
}

}  // namespace ksr
