/*
 * Follows a sensor from its device path to an open record. The first tests work on text alone:
 * which paths are accepted and which registry key a path leads to. Those built on the fixture plug
 * an EchoDevice into a simulated host, open it through the platform and then look for traces in
 * the registry, the device's reset counter and the host's time-outs and suspend delay. Registry
 * values that opening reads have to be written before the open.
 */
#include "pal/device/device_path.h"
#include "pal/device/efi_image.h"
#include "pal/device/win_usb.h"
#include "pal/file.h"
#include "pal/installation.h"
#include "pal/settings.h"
#include "pal/text.h"
#include "tests/device/rig.h"

namespace ksr::test {
namespace {

TEST(DevicePath, OnlyTheFamilysPathsPass) {
    const std::string vid = palFormat("%04X", kSensorVendorId);
    // The first two rows differ by one character, so the shortest path that passes has 31. The
    // last three are long enough and fail for another reason: the bus name, the prefix or the
    // vendor.
    const std::pair<std::string, bool> cases[] = {
        {R"(\\?\USB#VID_)" + vid + "&PID_0018#12345", true},  // 31 characters
        {R"(\\?\USB#VID_)" + vid + "&PID_0018#1234", false},
        {R"(\\?\tcp\vid_)" + vid + "&pid_0018#host:1234", true},
        {R"(\\?\hid#vid_)" + vid + "&pid_0018#12345678", false},
        {R"(\\.\usb#vid_)" + vid + "&pid_0018#12345678", false},
        {R"(\\?\usb#vid_0001&pid_0018#12345678)", false},
    };
    for (const auto& [path, passes] : cases) EXPECT_EQ(palSensorPathCheck(path), passes) << path;
}

TEST(DevicePath, LeadsToTheDevicesKey) {
    const std::string key = R"(SYSTEM\CurrentControlSet\Enum\USB\vid_1234&pid_0018\ab01\Device Parameters)";
    // Either separator is taken, the prefix may be absent, case is folded, and whatever follows
    // the instance is dropped. A path that lacks an instance, or has an empty one, gets no key. A
    // tcp path goes whole, in lower case, under the remote sensors' key.
    const std::pair<std::string, std::string> cases[] = {
        {R"(\\?\USB#VID_1234&PID_0018#AB01#{class})", key},
        {R"(\\?\usb\vid_1234&pid_0018\ab01#{class})", key},
        {R"(usb#vid_1234&pid_0018#ab01\..\other)", key},
        {R"(\\?\TCP#Host)", R"(SOFTWARE\Kestrune\RemoteSensor\\\?\tcp#host)"},
        {R"(\\?\usb#vid_1234&pid_0018)", "7"},
        {R"(\\?\usb#vid_1234&pid_0018##{class})", "7"},
        {R"(\\?\usb#1234#ab01)", "7"},
        {R"(\\?\hid#vid_1234&pid_0018#ab01)", "7"},
    };
    for (const auto& [path, expected] : cases) {
        const auto result = palSensorGetRegistryPath(path);
        // A failure is turned into its number as text, so "7" in the table means status 7 and not
        // a key.
        EXPECT_EQ(result.valueOr(std::to_string(result.status())), expected) << path;
    }
}

TEST(EfiImage, AnUnsignedLibraryIsNeverLoaded) {
    Bytes image(16);
    EXPECT_STATUS(PAL_STATUS_OS_ERROR, palSensorGetEfiImage("#200", image));
    // Until this file exists the answer is an operating system error. Two bytes carry no
    // signature, so from here on it is the verification that fails.
    ASSERT_OK(palFileWriteAll("ZebEFIResDll.dll", viewOf("MZ")));
    EXPECT_STATUS(PAL_STATUS_VERIFY_FAILED, palSensorGetEfiImage("#200", image));
}

class Opening : public testing::Test {
protected:
    // Members are built before this body runs, so the platform is already there when the device
    // arrives.
    Opening() { host.plug(device); }

    Result<std::unique_ptr<SensorRecord>> open() { return palSensorOpen(*platform, host.path()); }
    std::string hardwareKey() { return *palSensorGetHardwareKey(host.path()); }

    sim::Host host;
    const std::shared_ptr<EchoDevice> device = std::make_shared<EchoDevice>();
    const std::unique_ptr<PalContext> platform = *palInit();
};

TEST_F(Opening, PreparesThePipesAndReadsTheDescriptor) {
    ASSERT_OK(palRegWriteDword(hardwareKey(), "Capabilities", 0x14));
    const auto sensor = *open();
    // Opening adds 0x80 to what was stored and keeps the rest: 0x14 | 0x80 = 0x94.
    EXPECT_EQ(palRegReadDword(hardwareKey(), "Capabilities", 0), 0x94u);
    EXPECT_EQ(device->pipeResets, 4);
    EXPECT_OK(palSensorCheckDevice(*sensor));

    const SensorDriverInfo info = *palSensorGetDeviceInfo(*sensor);
    EXPECT_EQ(info.vendorId, kSensorVendorId);
    EXPECT_EQ(info.productId, 0x0018);
    EXPECT_EQ(info.interfaceType, 1);
    EXPECT_EQ(info.securityMode, 2);

    EXPECT_EQ(host.pipeTimeout(sim::Pipe::Reply), 2000u);
    EXPECT_EQ(*palSensorGetPipeTimeout(*sensor, UsbPipe::Fingerprint), 0u);
    ASSERT_OK(palSensorSetPipeTimeout(*sensor, UsbPipe::Reply, 90000));
    EXPECT_EQ(palSensorGetPipeTimeouts(*sensor)->reply, 90000u);
    // Only the reply pipe's time-out was changed, so the request pipe still has the 2000 set on
    // opening.
    EXPECT_EQ(palSensorGetPipeTimeouts(*sensor)->request, 2000u);
}

TEST_F(Opening, KeepsTheSensorAwakeUntilToldOtherwise) {
    auto sensor = *open();
    EXPECT_EQ(host.suspendDelay(), kForever);
    EXPECT_OK(palSensorEnableSelectiveSuspend(*sensor, 250));
    EXPECT_EQ(host.suspendDelay(), 250u);
    // Zero does not mean an immediate suspend; it brings back the host's default delay.
    EXPECT_OK(palSensorEnableSelectiveSuspend(*sensor, 0));
    EXPECT_EQ(host.suspendDelay(), sim::Host::kDefaultSuspendDelay);
    EXPECT_OK(palSensorDisableSelectiveSuspend(*sensor));
    EXPECT_EQ(host.suspendDelay(), kForever);
    sensor.reset();
    EXPECT_EQ(host.suspendDelay(), sim::Host::kDefaultSuspendDelay);
}

TEST_F(Opening, LeavesASensorAloneThatMayNotIdle) {
    const std::string key = palFormat(R"(SYSTEM\CurrentControlSet\Enum\USB\vid_%04x&pid_0007\0001)", kSensorVendorId);
    ASSERT_OK(palRegWriteDword(key + R"(\Device Parameters\WDF)", "IdleInWorkingState", 0));
    // The fixture's device has product 0x0018, so one with product 7 is plugged in to fall under
    // the key written above.
    host.plug(std::make_shared<EchoDevice>(sim::UsbIdentity{.productId = 7}));
    const auto sensor = *open();
    EXPECT_STATUS(PAL_STATUS_DEVICE_IO_FAILED, palSensorEnableSelectiveSuspend(*sensor, 250));
    EXPECT_EQ(host.suspendDelay(), sim::Host::kDefaultSuspendDelay);
}

TEST_F(Opening, FailsWithoutATransportADeviceOrAHost) {
    EXPECT_STATUS(PAL_STATUS_DEVICE_OPEN_FAILED, palSensorOpen(*platform, R"(\\?\tcp#host)"));
    host.unplug();
    EXPECT_STATUS(PAL_STATUS_DEVICE_OPEN_FAILED, open());
    host.replug();
    ::setWBFUSBInterafceFunctions(nullptr);
    EXPECT_OK(open());
    // Unlike the null pointer before it, which still lets a sensor open, a table of null entries
    // makes opening fail.
    const WbfUsbInterfaceFunctions none{};
    ::setWBFUSBInterafceFunctions(&none);
    EXPECT_STATUS(PAL_STATUS_DEVICE_OPEN_FAILED, open());
}

TEST_F(Opening, TheDriverServiceComesFromTheHardwareKey) {
    EXPECT_FALSE(*palWinUsbIsWinUsbService(host.path()));
    ASSERT_OK(palRegWriteString(hardwareKey(), "Service", "WinUSB"));
    EXPECT_TRUE(*palWinUsbIsWinUsbService(host.path()));
}

TEST_F(Opening, SelectingTheConfigurationNeedsTheDevice) {
    const auto usb = *WinUsbDevice::open(host.path());
    EXPECT_OK(usb->selectConfiguration());
    // The device goes while its handle stays open, which shows that the second call does not
    // repeat an earlier answer.
    host.unplug();
    EXPECT_STATUS(PAL_STATUS_FAILED, usb->selectConfiguration());
}

}  // namespace
}  // namespace ksr::test
