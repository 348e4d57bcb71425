// The guard of an exported function that begins by looking its sensor up.
#pragma once

#include "client/sensor.h"
#include "ksr/api/exported.h"

namespace ksr {

// `body` is given the KsrSensor&, which stays alive until it returns.
template <class Body>
PalStatus exportedOnSensor(KsrHandle handle, Body&& body,
                           std::source_location where = std::source_location::current()) noexcept {
    const auto onSensor = [&]() -> PalStatus {
        PAL_TRY_ASSIGN(const SensorPtr sensor, ksrUsableSensor(handle));
        return body(*sensor);
    };
    return exported(onSensor, where);
}

}  // namespace ksr
