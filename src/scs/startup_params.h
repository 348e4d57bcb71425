// What the application chose for sensor control at start-up. Fixed for the life of the subsystem.
#pragma once

#include <cstdint>

#include "ksr/types.h"

namespace ksr {

// The bits of the start-up flags that sensor control looks at.
enum class ScsOption : uint32_t {
    NoServiceThread = 0x00000001,
    NoSecureChannel = 0x00000100,
    NoLockCommand = 0x00100000,
    NoCalibration = 0x04000000,
    NoFamilyInit = 0x80000000,  // a device is reported ready without having been sent a command
};

// Signs for the host when the library holds no private key.
using ScsSignCallback = PalStatus(KSR_CALL*)(const uint8_t* identity, uint32_t identityLength, const uint8_t* data,
                                             uint32_t dataLength, uint32_t algorithm, uint8_t* signature,
                                             uint32_t* signatureLength);
// Supplies a sensor's public modulus when none is stored.
using ScsPublicKeyCallback = PalStatus(KSR_CALL*)(const uint8_t* identity, uint32_t identityLength, uint8_t* modulus,
                                                  uint32_t* modulusLength);

// Zero stands for "not given".
struct ScsStartupParams {
    uint32_t swipeSpeed = 0;
    uint32_t soClock = 0;
    uint32_t flexId = 0;
    ScsSignCallback sign = nullptr;
    ScsPublicKeyCallback publicKey = nullptr;
};

}  // namespace ksr
