// A device and its sensor interface, as SetupAPI knows them.
#pragma once

#include <windows.h>

#include <setupapi.h>

#include <string>

namespace ksr::sim {

GUID interfaceClass();

// Registered, but not present at first. Destroying it takes it out of the registry. Throws if the system refuses.
class ListedDevice {
public:
    ListedDevice(const std::string& instanceId, const std::string& path);
    ListedDevice(const ListedDevice&) = delete;
    ~ListedDevice();

    void setFriendlyName(const std::string& name);
    void setPresent(bool present);

private:
    const HDEVINFO set_;
    SP_DEVINFO_DATA device_{sizeof device_};
    std::string controlKey_;
};

}  // namespace ksr::sim
