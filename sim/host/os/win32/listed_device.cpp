#include "sim/host/os/win32/listed_device.h"

#include <rpc.h>

#include <stdexcept>

#include "pal/bytes.h"
#include "pal/installation.h"

namespace ksr::sim {
namespace {

void require(bool succeeded, const char* step) {
    if (!succeeded) throw std::runtime_error(std::string(step) + " failed with " + std::to_string(GetLastError()));
}

void writeValue(const std::string& path, DWORD keyOptions, const char* name, DWORD type, ByteView value) {
    HKEY key = nullptr;
    SetLastError(RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, keyOptions, KEY_SET_VALUE, nullptr, &key,
                                 nullptr));
    require(key != nullptr, name);
    RegSetValueExA(key, name, 0, type, value.data(), static_cast<DWORD>(value.size()));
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
    const GUID guid = interfaceClass();
    if (!SetupDiCreateDeviceInfoA(set_, instanceId.c_str(), &guid, nullptr, nullptr, 0, &device_)) {
        // A test has written settings under the device's key already. With a class, that key is a device.
        writeValue(R"(SYSTEM\CurrentControlSet\Enum\)" + instanceId, REG_OPTION_NON_VOLATILE, "ClassGUID", REG_SZ,
                   ByteWriter().text(kSensorInterfaceClass).u8(0).take());
        require(SetupDiOpenDeviceInfoA(set_, instanceId.c_str(), nullptr, 0, &device_), "open device");
    }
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

void ListedDevice::setPresent(bool present) {
    writeValue(controlKey_, REG_OPTION_VOLATILE, "Linked", REG_DWORD, ByteWriter().u32(present).take());
}

}  // namespace ksr::sim
