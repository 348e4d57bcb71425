#include <windows.h>

#include <dbt.h>

#include "tests/device/rig.h"

namespace ksr::test {
namespace {

HWND findWindow() {
    return FindWindowA(nullptr, ("KSR Event Handler:" + std::to_string(GetCurrentProcessId())).c_str());
}

class NotificationWindow : public testing::Test {
protected:
    sim::Host host;
    const std::unique_ptr<PalContext> platform = *palInit();
    PnpMonitorPtr monitor = *palPnpOpen(*platform);
};

TEST_F(NotificationWindow, IgnoresALossThatNoTransportReported) {
    ASSERT_TRUE(findWindow());
    PnpLog log(*monitor);
    SendMessageA(findWindow(), WM_USER + 1, 5, 1);
    SendMessageA(findWindow(), WM_USER + 1, 5, reinterpret_cast<LPARAM>("a path"));
    EXPECT_THAT(log.take(), testing::IsEmpty());
}

TEST_F(NotificationWindow, FindsTheSensorOfAQueriedHandle) {
    host.plug(std::make_shared<EchoDevice>());
    const auto sensor = *palSensorOpen(*platform, host.path());
    PnpLog log(*monitor);
    for (const HANDLE file : {GetCurrentThread(), INVALID_HANDLE_VALUE}) {
        const DEV_BROADCAST_HANDLE query{sizeof query, DBT_DEVTYP_HANDLE, 0, file};
        SendMessageA(findWindow(), WM_DEVICECHANGE, DBT_DEVICEQUERYREMOVE, reinterpret_cast<LPARAM>(&query));
    }
    EXPECT_THAT(log.take(), testing::ElementsAre(PnpLog::line(PnpEventKind::QueryRemove, host.path())));
}

TEST_F(NotificationWindow, IsGoneWithItsMonitorEvenIfOthersClosedItFirst) {
    monitor.reset();
    EXPECT_FALSE(findWindow());
    monitor = *palPnpOpen(*platform);
    SendMessageA(findWindow(), WM_COMMAND, 105, 0);
    EXPECT_FALSE(findWindow());
    monitor.reset();
    EXPECT_OK(palPnpOpen(*platform));
}

}  // namespace
}  // namespace ksr::test
