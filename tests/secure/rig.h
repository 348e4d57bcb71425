// What the tests of secure sensors share.
#pragma once

#include <gmock/gmock.h>

#include <fstream>

#include "client/sensor.h"
#include "scs/sensor_info.h"
#include "tests/support/owned_sensor.h"
#include "tests/support/sandbox.h"

namespace ksr::test {

using sim::Command;
using sim::FaultKind;

inline constexpr const char* kSecureProfiles[] = {"sorvix-421", "sorvix-440", "sorvix-460", "tulmar-secure",
                                                  "pelmo-53"};
inline constexpr const char* kOwnableProfiles[] = {"sorvix-421", "sorvix-440", "sorvix-460"};
// One for each kind of handshake.
inline constexpr const char* kChannelProfiles[] = {"sorvix-421", "sorvix-440"};

inline ScsSensor& scsOf(const SensorRig& rig) { return *ksrSafeGetSensor(rig.sensor)->scs; }

inline std::string settingsKeyOf(const SensorRig& rig) { return scsSensorIdentityKey(rig.device->profile().serial()); }

inline KsrSecurityInfo securityInfoOf(const SensorRig& rig) {
    KsrSecurityInfo info{};
    EXPECT_OK(::ksrSensorGetSecurityInfo(rig.sensor, &info));
    return info;
}

// For a library that has just started: plugs the sensor in and opens it. Gives the status of its ready event, which
// only a callback that was there before is told.
inline uint32_t listenAndPlug(SensorRig& rig) {
    rig.events.clear();
    EXPECT_OK(::ksrClientEventsAddCallback(rig.library.client, EventRecorder::record, &rig.events));
    rig.host.replug();
    const uint32_t status = rig.awaitReady();
    rig.open();
    return status;
}

inline uint32_t coldStart(SensorRig& rig) {
    rig.library.stop();
    rig.host.unplug();
    rig.library.start();
    return listenAndPlug(rig);
}

inline bool contains(ByteView haystack, ByteView needle) { return !std::ranges::search(haystack, needle).empty(); }

// The library's own files: natively that is the settings, the trace and the event log.
inline Bytes everythingOnDisk() {
    Bytes all;
    const char* const home = std::getenv("KSR_HOME");
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home ? home : scratchFolder())) {
        if (!entry.is_regular_file() || entry.path().extension() == ".db") continue;
        std::ifstream file(entry.path(), std::ios::binary);
        all.insert(all.end(), std::istreambuf_iterator<char>(file), {});
    }
    return all;
}

}  // namespace ksr::test
