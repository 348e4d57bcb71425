// The host's system under Wine. The library is reached only in the ways that Windows has: SetupAPI, messages to its
// window, and OVERLAPPED records.
#include "sim/host/os/system.h"

#include <windows.h>

#include <dbt.h>

#include <atomic>
#include <map>
#include <mutex>

#include "pal/bytes.h"
#include "sim/host/os/win32/listed_device.h"
#include "sim/host/os/win32/redirect.h"

namespace ksr::sim {
namespace {

constexpr ULONG_PTR kPending = 259;

// Wine has no class installer that changes a device's state, so the two calls that lead to one end here.
class ClassInstaller {
public:
    explicit ClassInstaller(System::ChangeHandler onChange) {
        const std::lock_guard lock(mutex_);
        onChange_ = std::move(onChange);
    }
    ~ClassInstaller() {
        const std::lock_guard lock(mutex_);
        onChange_ = nullptr;
    }

private:
    static BOOL WINAPI setParameters(HDEVINFO, SP_DEVINFO_DATA*, SP_CLASSINSTALL_HEADER* header, DWORD size) {
        if (size != sizeof(SP_PROPCHANGE_PARAMS) || header->InstallFunction != DIF_PROPERTYCHANGE) return FALSE;
        stateChange_ = reinterpret_cast<SP_PROPCHANGE_PARAMS*>(header)->StateChange;
        return TRUE;
    }

    static BOOL WINAPI call(DI_FUNCTION function, HDEVINFO, SP_DEVINFO_DATA*) {
        const std::lock_guard lock(mutex_);
        if (function != DIF_PROPERTYCHANGE || !onChange_) return FALSE;
        switch (stateChange_) {
            case DICS_ENABLE: onChange_(KSR_DEVICE_ENABLE); return TRUE;
            case DICS_DISABLE: onChange_(KSR_DEVICE_DISABLE); return TRUE;
            case DICS_PROPCHANGE: onChange_(KSR_DEVICE_RESTART); return TRUE;
            default: return FALSE;
        }
    }

    static inline std::mutex mutex_;
    static inline System::ChangeHandler onChange_;
    static inline std::atomic<DWORD> stateChange_ = 0;

    const Redirect setParameters_{"setupapi.dll", "SetupDiSetClassInstallParamsA", setParameters};
    const Redirect call_{"setupapi.dll", "SetupDiCallClassInstaller", call};
};

std::atomic<bool> runsOnBattery = false;

BOOL WINAPI getPowerStatus(SYSTEM_POWER_STATUS* status) {
    *status = {.ACLineStatus = !runsOnBattery};
    return TRUE;
}

// Nothing happens while the library is not running: it finds the device when it starts.
void sendToLibrary(UINT message, WPARAM event, const void* data) {
    const std::string name = "KSR Event Handler:" + std::to_string(GetCurrentProcessId());
    if (const HWND window = FindWindowA(name.c_str(), name.c_str())) {
        SendMessageA(window, message, event, reinterpret_cast<LPARAM>(data));
    }
}

void announce(WPARAM event, const std::string& path) {
    Bytes record(sizeof(DEV_BROADCAST_DEVICEINTERFACE_A) + path.size());
    const DEV_BROADCAST_DEVICEINTERFACE_A header{static_cast<DWORD>(record.size()), DBT_DEVTYP_DEVICEINTERFACE, 0,
                                                 interfaceClass()};
    constexpr size_t kPathOffset = offsetof(DEV_BROADCAST_DEVICEINTERFACE_A, dbcc_name);
    storeBytes(record, 0, viewOf(&header, kPathOffset));
    storeBytes(record, kPathOffset, viewOf(path));
    sendToLibrary(WM_DEVICECHANGE, event, record.data());
}

class WindowsSystem : public System {
public:
    explicit WindowsSystem(ChangeHandler onChange) : installer_(std::move(onChange)) {}
    ~WindowsSystem() override { runsOnBattery = false; }

    void arrive(const std::string& instanceId, const std::string& path, const std::string& friendlyName) override {
        ListedDevice& device = listed_.try_emplace(path, instanceId, path).first->second;
        device.setFriendlyName(friendlyName);
        device.setPresent(true);
        announce(DBT_DEVICEARRIVAL, path);
    }

    void remove(const std::string& path) override {
        listed_.at(path).setPresent(false);
        announce(DBT_DEVICEREMOVECOMPLETE, path);
    }

    void setOnBattery(bool onBattery) override {
        runsOnBattery = onBattery;
        sendToLibrary(WM_POWERBROADCAST, PBT_APMPOWERSTATUSCHANGE, nullptr);
    }

    // As the kernel does, this clears the event.
    void beginTransfer(KsrOverlapped* overlapped) override {
        ResetEvent(overlapped->hEvent);
        std::atomic_ref(overlapped->Internal).store(kPending);
    }

    void completeTransfer(KsrOverlapped* overlapped, uint32_t status, uint32_t length) override {
        // The record may be freed, and its event closed, the moment the status is stored.
        const HANDLE process = GetCurrentProcess();
        HANDLE event = nullptr;
        DuplicateHandle(process, overlapped->hEvent, process, &event, 0, FALSE, DUPLICATE_SAME_ACCESS);
        overlapped->InternalHigh = length;
        std::atomic_ref(overlapped->Internal).store(status);
        SetEvent(event);
        CloseHandle(event);
    }

private:
    const ClassInstaller installer_;
    const Redirect powerStatus_{"kernel32.dll", "GetSystemPowerStatus", getPowerStatus};
    std::map<std::string, ListedDevice> listed_;
};

}  // namespace

std::unique_ptr<System> System::create(const LibraryEntries&, ChangeHandler onChange) {
    return std::make_unique<WindowsSystem>(std::move(onChange));
}

}  // namespace ksr::sim
