// A simulated sensor, owned if it can be, and short forms for the database in its flash.
#pragma once

#include "client/sensor.h"
#include "tests/database/fixture.h"
#include "tests/support/owned_sensor.h"
#include "tests/support/test_clock.h"

namespace ksr::test {

inline sim::Profile withFlash(std::string_view name, const sim::FlashPart& chip) {
    sim::Profile profile = sim::profileNamed(name);
    profile.flash = chip;
    return profile;
}

inline constexpr sim::FlashPart kW25X10A{{0xEF, 0x30, 0x11}, 0x10, 0x20000, true};

inline Bytes backupOf(KsrHandle database) {
    uint32_t length = 0;
    EXPECT_OK(::ksrDatabaseBackup(database, nullptr, &length));
    Bytes image(length);
    EXPECT_OK(::ksrDatabaseBackup(database, image.data(), &length));
    return image;
}

// The library's clock is replaced first, and for longest.
class FlashRig : private TestClock, public OwnedSensorRig {
public:
    // Each request takes as long as the library must pause between two flash commands, so no test sleeps through that.
    explicit FlashRig(const sim::Profile& profile) : OwnedSensorRig(profile) {
        device->onRequest([this] {
            advance(3);
            ++requests;
        });
    }
    explicit FlashRig(std::string_view profile) : FlashRig(sim::profileNamed(profile)) {}

    ScsSensor& scs() const { return *ksrSafeGetSensor(sensor)->scs; }
    sim::FlashChip& chip() const { return device->flash(); }
    Bytes wholeChip() const { return chip().peek(0, chip().size()); }
    std::string locator() const { return "sensor://" + host.path(); }

    void openUsers() {
        database = openDatabase(library.client, locator().c_str());
        app = openAppStorage(database);
    }

    void closeUsers() { EXPECT_OK(::ksrDatabaseClose(std::exchange(database, 0))); }

    PalStatus restore(ByteView image) const {
        return ::ksrDatabaseRestore(database, image.data(), static_cast<uint32_t>(image.size()));
    }

    PalStatus restoreByName(ByteView image) const {
        const auto length = static_cast<uint32_t>(image.size());
        return ::ksrDatabaseRestoreExA(library.client, host.path().c_str(), image.data(), length);
    }

    KsrHandle database = 0;
    KsrHandle app = 0;
    std::atomic<size_t> requests = 0;  // that the sensor has heard
};

}  // namespace ksr::test
