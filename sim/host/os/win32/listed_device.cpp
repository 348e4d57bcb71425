#include "sim/host/os/win32/listed_device.h"

#include <rpc.h>

#include <system_error>

#include "pal/installation.h"

namespace ksr::sim {
namespace {

void require(bool succeeded, const char* step) {
    if (!succeeded) throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), step);
}

void writeFlag(const std::string& path, DWORD keyOptions, const char* name, DWORD value) {
    HKEY key = nullptr;
    require(RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, keyOptions, KEY_SET_VALUE, nullptr, &key,
                            nullptr) == ERROR_SUCCESS,
            name);
    RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    RegCloseKey(key);
}

}  // namespace

GUID interfaceClass() {
    std::string digits(kSensorInterfaceClass.substr(1, kSensorInterfaceClass.size() - 2));
    GUID guid{};
    UuidFromStringA(reinterpret_cast<RPC_CSTR>(digits.data()), &guid);
    return guid;
}

ListedDevice::ListedDevice(const std::string& instanceId, const std::string& path)
    : set_(SetupDiCreateDeviceInfoList(nullptr, nullptr)) {
    // A test may have written settings under the device's key already. Marked like this, the key counts as unused.
    writeFlag(R"(SYSTEM\CurrentControlSet\Enum\)" + instanceId, REG_OPTION_NON_VOLATILE, "Phantom", 1);

    const GUID guid = interfaceClass();
    require(SetupDiCreateDeviceInfoA(set_, instanceId.c_str(), &guid, nullptr, nullptr, 0, &device_), "create device");
    require(SetupDiRegisterDeviceInfo(set_, &device_, 0, nullptr, nullptr, nullptr), "register device");
    require(SetupDiCreateDeviceInterfaceA(set_, &device_, &guid, nullptr, 0, nullptr), "create interface");

    // The interface's key is named as its path is, with '#' for the backslashes of the prefix.
    controlKey_ = R"(SYSTEM\CurrentControlSet\Control\DeviceClasses\)" + std::string(kSensorInterfaceClass) +
                  R"(\##?#)" + path.substr(sizeof R"(\\?\)" - 1) + R"(\#\Control)";
}

ListedDevice::~ListedDevice() {
    SetupDiRemoveDevice(set_, &device_);
    SetupDiDestroyDeviceInfoList(set_);
}

void ListedDevice::setFriendlyName(const std::string& name) {
    require(SetupDiSetDeviceRegistryPropertyA(set_, &device_, SPDRP_FRIENDLYNAME,
                                              reinterpret_cast<const BYTE*>(name.c_str()),
                                              static_cast<DWORD>(name.size() + 1)),
            "name device");
}

void ListedDevice::setPresent(bool present) { writeFlag(controlKey_, REG_OPTION_VOLATILE, "Linked", present); }

}  // namespace ksr::sim
