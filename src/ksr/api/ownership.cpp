#include "ksr/ownership.h"

#include "core/pump.h"
#include "ksr/api/exported_sensor.h"
#include "ksr/credentials/ownership.h"
#include "scs/flash/erase.h"
#include "scs/security/ownership.h"

using namespace ksr;

namespace {

ByteView bytesOfKey(const KsrOwnerKey* key) { return key ? viewOf(key->key, key->length) : ByteView(); }

}  // namespace

PalStatus ksrSensorSetOwner(KsrHandle handle, const KsrOwnerKey* ownerKey, void*, void*) {
    return exportedOnSensor(
        handle, [&](KsrSensor& sensor) { return ksrSensorSetOwner(sensor.shared_from_this(), bytesOfKey(ownerKey)); });
}

PalStatus ksrSensorResetOwner(KsrHandle handle, const KsrOwnerKey* ownerKey, void*, void*) {
    return exportedOnSensor(handle, [&](KsrSensor& sensor) {
        return ksrSensorResetOwner(sensor.shared_from_this(), bytesOfKey(ownerKey));
    });
}

PalStatus ksrSensorGetOwnershipInfo(KsrHandle handle, uint16_t* total, uint16_t* remaining) {
    return exportedOnSensor(handle, [&](KsrSensor& sensor) {
        if (!total || !remaining) return palFail(PAL_STATUS_NULL_ARGUMENT);
        PAL_TRY_ASSIGN(const ScsOwnershipInfo ownerships, ksrSensorGetOwnershipInfo(sensor));
        *total = ownerships.state;
        *remaining = ownerships.info;
        return PAL_STATUS_SUCCESS;
    });
}

PalStatus ksrSensorGetSecurityInfo(KsrHandle handle, KsrSecurityInfo* info) {
    return exportedOnSensor(handle, [&](KsrSensor& sensor) {
        if (!info) return palFail(PAL_STATUS_NULL_ARGUMENT);
        const auto post = [&](auto done) { return scsSensorGetSecurityInfo(*sensor.scs, std::move(done)); };
        PAL_TRY_ASSIGN(const ScsSecurityInfo found,
                       ksrCallAndWait<ScsSecurityInfo>(sensor.system(), kSensorCallTimeout, post));
        *info = {found.ownable, found.owned, found.channelEstablished, found.preBootImageVersion};
        return PAL_STATUS_SUCCESS;
    });
}

PalStatus ksrSensorEraseSensorFlash(KsrHandle handle) {
    return exportedOnSensor(handle, [](KsrSensor& sensor) { return scsSensorEraseFlash(*sensor.scs); });
}
