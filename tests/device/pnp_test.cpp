#include "tests/device/rig.h"

namespace ksr::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using enum PnpEventKind;

class Pnp : public testing::Test {
protected:
    std::shared_ptr<EchoDevice> plug(const std::string& name = "Kestrune Sensor") {
        const auto device = std::make_shared<EchoDevice>(sim::UsbIdentity{.productId = 5, .friendlyName = name});
        host.plug(device);
        return device;
    }
    std::string line(PnpEventKind kind, bool known = false) { return PnpLog::line(kind, host.path(), known); }

    sim::Host host;
    const std::unique_ptr<PalContext> platform = *palInit();
    PnpMonitorPtr monitor = *palPnpOpen(*platform);
};

TEST_F(Pnp, EachSubscriberGetsOneAnnouncement) {
    PnpLog early(*monitor);
    palPnpRescan(*monitor);
    EXPECT_THAT(early.take(), ElementsAre(PnpLog::line(NoSensor)));

    plug();
    EXPECT_THAT(early.take(), ElementsAre(line(Arrival)));
    palPnpDeviceAdd(*monitor, host.path(), 1);
    palPnpDeviceAdd(*monitor, "Gone", 2);
    PnpLog late(*monitor);
    palPnpRescan(*monitor);
    palPnpRescan(*monitor);
    EXPECT_THAT(late.take(), ElementsAre(line(Arrival, true), PnpLog::line(Removal, "gone", true)));
    EXPECT_THAT(early.take(), IsEmpty());
    EXPECT_EQ(palPnpGetSensorCount(*monitor), 2u);
}

TEST_F(Pnp, OnlySensorsAreReported) {
    PnpLog log(*monitor);
    plug("Keyboard");
    palPnpRescan(*monitor);
    host.unplug();
    EXPECT_THAT(log.take(), ElementsAre(PnpLog::line(NoSensor)));

    plug("09.00.0030Sorvix ROM");
    EXPECT_EQ(palPnpGetSensorCount(*monitor), 1u);
    palPnpClearSensorCount(*monitor);
    host.unplug();
    EXPECT_THAT(log.take(), ElementsAre(line(Arrival), line(Removal)));
    EXPECT_EQ(palPnpGetSensorCount(*monitor), 0u);
}

TEST_F(Pnp, KnownDevicesMatchByPrefixInAnyCase) {
    PnpLog log(*monitor);
    palPnpDeviceAdd(*monitor, "USB#One#class", 7);
    palPnpDeviceAdd(*monitor, "usb#one", 8);
    EXPECT_EQ(*palPnpDeviceFind(*monitor, "usb#ONE"), 7u);
    EXPECT_STATUS(PAL_STATUS_ENTRY_NOT_FOUND, palPnpDeviceFind(*monitor, "usb#one#class#more"));

    palPnpNotify(*monitor, "USB#one", Arrival);
    palPnpNotify(*monitor, "USB#one", QueryRemove);
    palPnpRescan(*monitor);  // the arrival has marked it, so it is not missed
    EXPECT_THAT(log.take(), ElementsAre("1 usb#one known", "4 usb#one", "3 "));

    palPnpDeviceClearMarks(*monitor);
    PnpLog next(*monitor);
    palPnpRescan(*monitor);
    EXPECT_THAT(next.take(), ElementsAre("2 usb#one#class known", "3 "));
    palPnpDeviceRemove(*monitor, "usb#one");
    EXPECT_FALSE(palPnpDeviceIsKnown(*monitor, "usb"));
}

TEST_F(Pnp, TheSystemRestartsDisablesAndEnablesADevice) {
    const auto device = plug();
    PnpLog log(*monitor);
    ASSERT_OK(palSensorRestartDevice(host.path()));
    EXPECT_THAT(log.take(2), ElementsAre(line(Removal), line(Arrival)));
    EXPECT_EQ(device->busResets, 1);

    ASSERT_OK(palSensorEnableDevice(host.path(), false));
    EXPECT_THAT(log.take(1), ElementsAre(line(Removal)));
    EXPECT_STATUS(PAL_STATUS_RESTART_FAILED, palSensorRestartDevice(host.path()));
    ASSERT_OK(palSensorEnableDevice(host.path(), true));
    EXPECT_THAT(log.take(1), ElementsAre(line(Arrival)));
    EXPECT_STATUS(PAL_STATUS_OS_ERROR, palSensorEnableDevice("no such device", true));
}

TEST_F(Pnp, FollowsThePowerSource) {
    EXPECT_EQ(palPnpGetAcLineStatus(), AcLineStatus::Mains);
    host.setOnBattery(true);
    EXPECT_EQ(palPnpGetAcLineStatus(), AcLineStatus::Battery);
}

TEST_F(Pnp, AProcessHasOneMonitorAtATime) {
    EXPECT_STATUS(PAL_STATUS_WINDOW_CLASS_FAILED, palPnpOpen(*platform));
    PnpLog log(*monitor);
    plug();
    EXPECT_THAT(log.take(), ElementsAre(line(Arrival)));
}

TEST_F(Pnp, MonitorsComeAndGoWhileDevicesDo) {
    plug();
    std::jthread hands([&](std::stop_token stop) {
        while (!stop.stop_requested()) host.replug();
    });
    for (int round = 0; round < 20; ++round) {
        monitor.reset();
        monitor = *palPnpOpen(*platform);
        PnpLog log(*monitor);
        palPnpRescan(*monitor);
        EXPECT_GE(log.take(3).size(), 3u);
    }
}

}  // namespace
}  // namespace ksr::test
