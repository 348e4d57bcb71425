#include "pal/os/process.h"

#include <algorithm>
#include <vector>

#include "pal/os/win32/handles.h"

namespace ksr {

using ServiceHandle = Owned<SC_HANDLE, CloseServiceHandle>;

uint32_t palProcessCurrentId() { return GetCurrentProcessId(); }

bool palProcessExists(uint32_t processId) { return processId != 0 && GetProcessVersion(processId) != 0; }

Result<std::filesystem::path> palProcessGetImagePath(uint32_t processId) {
    const OwnedHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId));
    DWORD length = UNICODE_STRING_MAX_CHARS;
    std::wstring path(length, 0);
    if (!process || !QueryFullProcessImageNameW(process.get(), 0, path.data(), &length)) {
        return palFail(PAL_STATUS_OS_ERROR);
    }
    return path.substr(0, length);
}

Result<std::filesystem::path> palServiceGetBinaryPath(const std::string& name) {
    constexpr DWORD kLargestConfig = 8192;  // the service manager's limit

    const ServiceHandle manager(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT));
    if (!manager) return palFail(PAL_STATUS_OS_ERROR);
    const ServiceHandle service(OpenServiceA(manager.get(), name.c_str(), SERVICE_QUERY_CONFIG));
    std::vector<QUERY_SERVICE_CONFIGW> config(kLargestConfig / sizeof(QUERY_SERVICE_CONFIGW) + 1);
    DWORD needed = 0;
    if (!service || !QueryServiceConfigW(service.get(), config.data(), kLargestConfig, &needed)) {
        return palFail(PAL_STATUS_OS_ERROR);
    }
    // A path with spaces is quoted, and arguments may follow it.
    const std::wstring command = config[0].lpBinaryPathName;
    return command.starts_with(L'"') ? command.substr(1, command.find(L'"', 1) - 1) : command;
}

bool palProcessIsService(uint32_t processId) {
    const ServiceHandle manager(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT | SC_MANAGER_ENUMERATE_SERVICE));
    if (!manager) return false;

    std::vector<ENUM_SERVICE_STATUS_PROCESSA> services;  // their names follow them in the same memory
    DWORD needed = 0;
    DWORD count = 0;
    const auto list = [&] {
        return EnumServicesStatusExA(manager.get(), SC_ENUM_PROCESS_INFO, SERVICE_WIN32, SERVICE_ACTIVE,
                                     reinterpret_cast<BYTE*>(services.data()),
                                     static_cast<DWORD>(services.size() * sizeof services[0]), &needed, &count, nullptr,
                                     nullptr);
    };
    list();
    services.resize(needed / sizeof services[0] + 2);
    if (!list()) return false;
    return std::any_of(services.begin(), services.begin() + count,
                       [&](const auto& service) { return service.ServiceStatusProcess.dwProcessId == processId; });
}

}  // namespace ksr
