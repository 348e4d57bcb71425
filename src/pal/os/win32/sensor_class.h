// The sensors' device-interface class, as Windows takes it.
#pragma once

#include <windows.h>

#include <rpc.h>

#include <string>

#include "pal/installation.h"

namespace ksr {

inline GUID sensorInterfaceClass() {
    std::string withoutBraces(kSensorInterfaceClass.substr(1, kSensorInterfaceClass.size() - 2));
    GUID guid{};
    UuidFromStringA(reinterpret_cast<RPC_CSTR>(withoutBraces.data()), &guid);
    return guid;
}

}  // namespace ksr
