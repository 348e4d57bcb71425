#include "pal/os/device_bus.h"

#include <windows.h>

#include <cfgmgr32.h>
#include <setupapi.h>

#include "pal/os/win32/handles.h"
#include "pal/os/win32/sensor_class.h"
#include "pal/text.h"

namespace ksr {
namespace {

constexpr size_t kPropertyCapacity = 256;

// A walk over the interfaces of the sensor class.
class DeviceEnumeration {
public:
    enum class Scope : DWORD { Present = DIGCF_PRESENT, Remembered = 0 };

    explicit DeviceEnumeration(Scope scope) {
        const HDEVINFO set =
            SetupDiGetClassDevsA(&class_, nullptr, nullptr, DIGCF_DEVICEINTERFACE | static_cast<DWORD>(scope));
        if (set != INVALID_HANDLE_VALUE) set_.reset(set);
    }

    bool next() {
        SP_DEVICE_INTERFACE_DATA data{sizeof data};
        while (set_ && SetupDiEnumDeviceInterfaces(set_.get(), nullptr, &class_, index_++, &data)) {
            if (readDetail(data)) return true;
        }
        return false;
    }

    bool advanceTo(std::string_view devicePath) {
        while (next()) {
            if (palStrIEquals(path_, devicePath)) return true;
        }
        return false;
    }

    const std::string& path() const { return path_; }
    DEVINST node() const { return device_.DevInst; }

    std::optional<std::string> textProperty(DWORD property) {
        std::array<uint8_t, kPropertyCapacity> text{};
        if (!SetupDiGetDeviceRegistryPropertyA(set_.get(), &device_, property, nullptr, text.data(), kPropertyCapacity,
                                               nullptr)) {
            return std::nullopt;
        }
        return std::string(palStrInField(text));
    }

    bool isNamed(std::string_view name) {
        return textProperty(SPDRP_FRIENDLYNAME) == name || textProperty(SPDRP_DEVICEDESC) == name;
    }

    // Through the class installer. A change that waits for a reboot counts as made.
    bool changeState(DWORD state, DWORD scope) {
        SP_PROPCHANGE_PARAMS change{{sizeof(SP_CLASSINSTALL_HEADER), DIF_PROPERTYCHANGE}, state, scope, 0};
        if (!SetupDiSetClassInstallParamsA(set_.get(), &device_, &change.ClassInstallHeader, sizeof change) ||
            !SetupDiCallClassInstaller(DIF_PROPERTYCHANGE, set_.get(), &device_)) {
            palTrace(PAL_TRACE_LEVEL_WARNING);
            return false;
        }
        SP_DEVINSTALL_PARAMS_A outcome{sizeof outcome};
        if (SetupDiGetDeviceInstallParamsA(set_.get(), &device_, &outcome) &&
            (outcome.Flags & (DI_NEEDRESTART | DI_NEEDREBOOT))) {
            palTrace(PAL_TRACE_LEVEL_WARNING);
        }
        return true;
    }

private:
    bool readDetail(SP_DEVICE_INTERFACE_DATA& data) {
        using Detail = SP_DEVICE_INTERFACE_DETAIL_DATA_A;
        DWORD size = 0;
        SetupDiGetDeviceInterfaceDetailA(set_.get(), &data, nullptr, 0, &size, nullptr);
        Bytes storage(size + sizeof(Detail));
        auto* const detail = reinterpret_cast<Detail*>(storage.data());
        detail->cbSize = sizeof(Detail);
        if (!SetupDiGetDeviceInterfaceDetailA(set_.get(), &data, detail, size, nullptr, &device_)) return false;
        path_ = palStrInField(ByteView(storage).subspan(offsetof(Detail, DevicePath)));
        return true;
    }

    const GUID class_ = sensorInterfaceClass();
    Owned<HDEVINFO, SetupDiDestroyDeviceInfoList> set_;
    DWORD index_ = 0;
    SP_DEVINFO_DATA device_{sizeof device_};
    std::string path_;
};

CONFIGRET palDrvrxUsbGetNodeProperty(DEVINST node, ULONG property, ByteSpan value) {
    auto size = static_cast<ULONG>(value.size());
    return CM_Get_DevNode_Registry_PropertyA(node, property, nullptr, value.data(), &size, 0);
}

std::optional<DEVINST> palDrvrxUsbFindHostController(DEVINST node) {
    constexpr size_t kEnumeratorCapacity = 10;
    for (DEVINST parent = 0; CM_Get_Parent(&parent, node, 0) == CR_SUCCESS; node = parent) {
        std::array<uint8_t, kEnumeratorCapacity> enumerator{};
        const CONFIGRET result = palDrvrxUsbGetNodeProperty(node, CM_DRP_ENUMERATOR_NAME, enumerator);
        if (result == CR_NO_SUCH_VALUE) continue;
        if (result != CR_SUCCESS) break;
        if (palStrIStartsWith(palStrInField(enumerator), "PCI")) return node;
    }
    return std::nullopt;
}

}  // namespace

std::vector<std::string> palDrvrxUsbEnumerate(std::string_view name) {
    std::vector<std::string> paths;
    for (DeviceEnumeration devices(DeviceEnumeration::Scope::Present); devices.next();) {
        if (devices.isNamed(name)) paths.push_back(devices.path());
    }
    return paths;
}

std::optional<std::string> palDrvrxUsbGetFriendlyName(std::string_view devicePath) {
    DeviceEnumeration devices(DeviceEnumeration::Scope::Remembered);
    return devices.advanceTo(devicePath) ? devices.textProperty(SPDRP_FRIENDLYNAME) : std::nullopt;
}

bool palDrvrxUsbRestartDevice(std::string_view devicePath) {
    DeviceEnumeration devices(DeviceEnumeration::Scope::Present);
    return devices.advanceTo(devicePath) && devices.changeState(DICS_PROPCHANGE, DICS_FLAG_CONFIGSPECIFIC);
}

bool palDrvrxUsbEnableDevice(std::string_view devicePath, bool enable) {
    DeviceEnumeration devices(DeviceEnumeration::Scope::Remembered);
    if (!devices.advanceTo(devicePath)) return false;
    if (!enable) return devices.changeState(DICS_DISABLE, DICS_FLAG_CONFIGSPECIFIC);
    return devices.changeState(DICS_ENABLE, DICS_FLAG_GLOBAL) &&
           devices.changeState(DICS_ENABLE, DICS_FLAG_CONFIGSPECIFIC);
}

std::optional<std::string> palDrvrxUsbHostControllerOf(std::string_view name, std::string_view devicePath) {
    for (DeviceEnumeration devices(DeviceEnumeration::Scope::Present); devices.next();) {
        if (!devices.isNamed(name) || !palStrIStartsWith(devices.path(), devicePath)) continue;
        const auto controller = palDrvrxUsbFindHostController(devices.node());
        std::array<uint8_t, kPropertyCapacity> driver{};
        if (!controller || palDrvrxUsbGetNodeProperty(*controller, CM_DRP_DRIVER, driver) != CR_SUCCESS) break;
        return std::string(palStrInField(driver));
    }
    return std::nullopt;
}

}  // namespace ksr
