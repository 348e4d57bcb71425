// A running library with a simulated sensor that is open and fit for use, whatever its profile.
#pragma once

#include "tests/support/sensor_rig.h"

namespace ksr::test {

inline constexpr uint8_t kOwnerKeyBytes[] = {'o', 'w', 'n', 'e', 'r', '\'', 's', ' ', 'k', 'e', 'y'};
inline constexpr KsrOwnerKey kOwnerKey{sizeof kOwnerKeyBytes, kOwnerKeyBytes};

// Gives the rig's open sensor an owner, and opens the device that comes back.
inline void takeOwnership(SensorRig& rig) {
    rig.events.clear();
    // On a busy machine the sensor may take longer to come back than the call waits. The event tells either way.
    const PalStatus status = ::ksrSensorSetOwner(rig.sensor, &kOwnerKey, nullptr, nullptr);
    if (status != PAL_STATUS_TIMEOUT) {
        ASSERT_OK(status);
    }
    ASSERT_EQ(rig.awaitReady(), 0u);
    rig.close();
    rig.open();
}

class OwnedSensorRig : public SensorRig {
public:
    explicit OwnedSensorRig(const sim::Profile& profile) : SensorRig(profile) {
        plugAndOpen();
        if (profile.ownedMode != sim::SecurityMode::None) takeOwnership(*this);
    }
    explicit OwnedSensorRig(std::string_view profile) : OwnedSensorRig(sim::profileNamed(profile)) {}
};

}  // namespace ksr::test
