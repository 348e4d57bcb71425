#include "pal/os/device_watch.h"

#include <windows.h>

#include <dbt.h>

#include <future>
#include <map>
#include <mutex>
#include <thread>

#include "pal/os/win32/handles.h"
#include "pal/os/win32/sensor_class.h"
#include "pal/text.h"

namespace ksr {
namespace {

constexpr UINT kTransportMessage = WM_USER + 1;
constexpr WPARAM kDeviceLost = 5;
constexpr WORD kExitCommand = 105;

// Also the name of its class.
std::string windowName() { return palFormat("KSR Event Handler:%lu", GetCurrentProcessId()); }

// Any process can send the window a message, so the one for a lost device carries a ticket and never a pointer.
class LossTicket {
public:
    explicit LossTicket(std::string_view devicePath) {
        const std::lock_guard lock(mutex_);
        number_ = ++issued_;
        paths_[number_] = devicePath;
    }
    ~LossTicket() { redeem(number_); }

    LPARAM number() const { return number_; }

    static std::optional<std::string> redeem(LPARAM number) {
        const std::lock_guard lock(mutex_);
        auto entry = paths_.extract(number);
        if (!entry) return std::nullopt;
        return std::move(entry.mapped());
    }

private:
    static inline std::mutex mutex_;
    static inline std::map<LPARAM, std::string> paths_;
    static inline LPARAM issued_ = 0;
    LPARAM number_;
};

void reportPower(DeviceListener& listener) {
    SYSTEM_POWER_STATUS power{};
    if (GetSystemPowerStatus(&power)) listener.acLineChanged(power.ACLineStatus);
}

void reportDeviceChange(DeviceListener& listener, WPARAM event, const DEV_BROADCAST_HDR& header) {
    constexpr size_t kPathOffset = offsetof(DEV_BROADCAST_DEVICEINTERFACE_A, dbcc_name);
    if (event == DBT_DEVICEQUERYREMOVE) {
        if (header.dbch_devicetype != DBT_DEVTYP_HANDLE || header.dbch_size < sizeof(DEV_BROADCAST_HANDLE)) return;
        listener.removalRequested(reinterpret_cast<const DEV_BROADCAST_HANDLE&>(header).dbch_handle);
    } else if (header.dbch_devicetype == DBT_DEVTYP_DEVICEINTERFACE && header.dbch_size > kPathOffset) {
        const std::string_view path = palStrInField(viewOf(&header, header.dbch_size).subspan(kPathOffset));
        event == DBT_DEVICEARRIVAL ? listener.interfaceArrived(path) : listener.interfaceRemoved(path);
    }
}

void report(DeviceListener& listener, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_POWERBROADCAST && wParam == PBT_APMPOWERSTATUSCHANGE) {
        reportPower(listener);
    } else if (message == kTransportMessage && wParam == kDeviceLost) {
        if (const auto path = LossTicket::redeem(lParam)) listener.deviceLost(*path);
    } else if (message == WM_DEVICECHANGE && lParam &&
               (wParam == DBT_DEVICEARRIVAL || wParam == DBT_DEVICEQUERYREMOVE || wParam == DBT_DEVICEREMOVECOMPLETE)) {
        // For these events the system itself copies the record into this process.
        reportDeviceChange(listener, wParam, *reinterpret_cast<const DEV_BROADCAST_HDR*>(lParam));
    }
}

LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_DEVICECHANGE:
        case WM_POWERBROADCAST:
        case kTransportMessage:
            if (auto* listener = reinterpret_cast<DeviceListener*>(GetWindowLongPtrA(window, GWLP_USERDATA))) {
                palGuarded([&] { report(*listener, message, wParam, lParam); });
            }
            return message == WM_DEVICECHANGE;
        case WM_COMMAND:
            if (LOWORD(wParam) != kExitCommand) break;
            DestroyWindow(window);
            return 0;
        case WM_DESTROY: PostQuitMessage(0); return 0;
        case WM_PAINT: ValidateRect(window, nullptr); return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

Owned<HDEVNOTIFY, UnregisterDeviceNotification> registerForSensors(HWND window) {
    DEV_BROADCAST_DEVICEINTERFACE_A filter{};
    filter.dbcc_size = sizeof filter;
    filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    filter.dbcc_classguid = sensorInterfaceClass();
    const HDEVNOTIFY registration = RegisterDeviceNotificationA(window, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
    if (!registration) palTrace(PAL_TRACE_LEVEL_WARNING);
    return Owned<HDEVNOTIFY, UnregisterDeviceNotification>(registration);
}

// Returns at WM_QUIT, or when the window is closed. `ready` gets the thread's id as soon as the window listens, or 0.
void palPnpWindowThread(DeviceListener& listener, std::promise<DWORD> ready) {
    const std::string name = windowName();
    const HWND window = CreateWindowExA(0, name.c_str(), name.c_str(), WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, 0,
                                        CW_USEDEFAULT, 0, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    if (!window) {
        palTrace(PAL_TRACE_LEVEL_ERROR);
        return ready.set_value(0);
    }
    SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&listener));
    const auto registration = registerForSensors(window);
    reportPower(listener);
    ready.set_value(GetCurrentThreadId());
    for (MSG message; GetMessageA(&message, nullptr, 0, 0) > 0;) DispatchMessageA(&message);
    DestroyWindow(window);
}

// Takes over the registered class.
class WindowWatch : public DeviceWatch {
public:
    void startThread(DeviceListener& listener) {
        std::promise<DWORD> ready;
        std::future<DWORD> threadId = ready.get_future();
        thread_ = std::thread([&listener, ready = std::move(ready)]() mutable {
            palGuarded([&] { palPnpWindowThread(listener, std::move(ready)); });
        });
        threadId_ = threadId.get();
    }

    ~WindowWatch() override {
        // To the thread, since anyone may have closed the window.
        if (threadId_) PostThreadMessageA(threadId_, WM_QUIT, 0, 0);
        if (thread_.joinable()) thread_.join();
        UnregisterClassA(name_.c_str(), GetModuleHandleA(nullptr));
    }

private:
    const std::string name_ = windowName();
    std::thread thread_;
    DWORD threadId_ = 0;
};

}  // namespace

Result<std::unique_ptr<DeviceWatch>> DeviceWatch::start(DeviceListener& listener) {
    const std::string name = windowName();
    WNDCLASSA windowClass{};
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = windowProcedure;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    windowClass.lpszClassName = name.c_str();
    if (!RegisterClassA(&windowClass)) return palFail(PAL_STATUS_WINDOW_CLASS_FAILED);

    auto watch = std::make_unique<WindowWatch>();
    watch->startThread(listener);
    return watch;
}

void palReportDeviceLost(std::string_view devicePath) {
    const std::string name = windowName();
    const HWND window = FindWindowA(name.c_str(), name.c_str());
    if (!window) return palTrace(PAL_TRACE_LEVEL_WARNING);
    const LossTicket ticket(devicePath);
    SendMessageA(window, kTransportMessage, kDeviceLost, ticket.number());
}

}  // namespace ksr
