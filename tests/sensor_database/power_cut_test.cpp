#include "tests/flash/power_cut.h"

#include <iostream>

#include "dss/sensor_device.h"
#include "tests/sensor_database/fixture.h"

namespace ksr::test {
namespace {

// Between an eraseAll and the close, which is how the test puts the remains of a cut in place, it goes past the wires.
// Everything that a volume does takes the whole road. For a chip that is all database, in the clear.
class QuicklyInstalledDevice final : public FssBlockDevice {
public:
    explicit QuicklyInstalledDevice(FlashRig& rig) : rig_(rig) {}

    Result<FssDeviceSize> size() override { return wired().size(); }
    PalStatus read(uint32_t offset, ByteSpan bytes) override { return wired().read(offset, bytes); }
    PalStatus erase(uint32_t offset, uint32_t length) override { return wired().erase(offset, length); }
    PalStatus flush() override { return installing_ ? PAL_STATUS_SUCCESS : wired().flush(); }
    PalStatus close() override { return installing_ ? PAL_STATUS_SUCCESS : wired().close(); }

    PalStatus write(uint32_t offset, ByteView bytes) override {
        if (!installing_) return wired().write(offset, bytes);
        rig_.chip().poke(offset, bytes);
        return PAL_STATUS_SUCCESS;
    }

    PalStatus eraseAll() override {
        installing_ = true;
        rig_.chip().blank(0, rig_.chip().size());
        return PAL_STATUS_SUCCESS;
    }

private:
    FssBlockDevice& wired() {
        if (!wired_) wired_ = *fssOpenSensorDevice(rig_.scs().shared_from_this());
        return *wired_;
    }

    FlashRig& rig_;
    std::unique_ptr<FssBlockDevice> wired_;
    bool installing_ = false;
};

void cutVolume(const OpenDevice& open, const PowerCutPlan& plan) {
    const PowerCutReport report = runPowerCuts(open, plan);
    std::cout << report.cuts << " cuts, " << report.erases << " erases, " << report.pagesCopied << " copies\n";
}

TEST(SensorPowerCut, TheVolumesOwnTestPassesOnTheChip) {
    FlashRig rig(withFlash("sorvix-430", kW25X10A));
    cutVolume([&] { return std::make_unique<QuicklyInstalledDevice>(rig); },
              {.operations = 8, .longestFile = 600, .stride = 9, .secondCuts = 0});
}

// Minutes long. Run them with --gtest_also_run_disabled_tests after a change to the database area.
TEST(SensorPowerCut, DISABLED_AlsoThroughCollections) {
    FlashRig rig(withFlash("sorvix-430", kW25X10A));
    cutVolume([&] { return std::make_unique<QuicklyInstalledDevice>(rig); },
              {.operations = 60, .longestFile = 9000, .stride = 101, .secondCuts = 0});
}

TEST(SensorPowerCut, DISABLED_AlsoOnEncipheredPages) {
    FlashRig rig("sorvix-440");
    cutVolume([&] { return *fssOpenSensorDevice(rig.scs().shared_from_this()); },
              {.operations = 8, .longestFile = 600, .stride = 5, .secondCuts = 0});
}

class SensorLosesPower : public testing::TestWithParam<const char*> {};

INSTANTIATE_TEST_SUITE_P(, SensorLosesPower, testing::Values("sorvix-430", "sorvix-421", "sorvix-440"), nameOfProfile);

// Here the chip itself tears an operation, and the sensor drops off the bus with the database open.
TEST_P(SensorLosesPower, AtEachStepOfStoringAUser) {
    FlashRig rig(GetParam());
    rig.openUsers();
    Names stored{"first"};
    addUser(rig.app, stored.back());

    for (size_t cut = 1;; ++cut) {
        SCOPED_TRACE(cut);
        const std::string name = std::to_string(cut) + std::string(300, '.');
        const KsrHandle user = newUser(rig.app, name);
        rig.events.clear();
        rig.chip().cutPowerAt(cut);
        if (::ksrDatabaseCloseUser(user) == PAL_STATUS_SUCCESS) {
            stored.push_back(name);
            EXPECT_GT(cut, 3u);
            break;
        }
        rig.events.await({KSR_EVENT_SENSOR_READY});
        ASSERT_OK(::ksrDatabaseClose(openDatabase(rig.library.client, rig.locator().c_str())));
        const Names found = userNames(rig.app);
        if (found != stored) stored.push_back(name);
        ASSERT_EQ(found, stored);
    }
    rig.chip().cutPowerAt(0);
    rig.restart();
    rig.openUsers();
    EXPECT_EQ(userNames(rig.app), stored);
}

}  // namespace
}  // namespace ksr::test
