// The parameter blocks of GET_PRINT that steer finger detection, each from its settings. Pumping thread only.
#pragma once

#include "scs/capture/get_print.h"

namespace ksr {

enum class PrintBlock : uint16_t {
    EncryptImage = 6,
    WakeOnEvent = 7,
    Motion1 = 8,
    Motion2 = 11,
    Cull = 21,
    SorvixConfiguration = 23,
    Motion3 = 24,
    WakeOnVariance = 25,
    Register = 32,
    FlashRing = 34,
    PelmoConfiguration = 35,
    PackedBaseline = 36,
    FingerDetect = 38,
};

inline void scsWritePrintBlock(SecretWriter& request, PrintBlock type, ByteView data = {}) {
    request.u16(static_cast<uint16_t>(type)).u16(static_cast<uint16_t>(data.size())).bytes(data);
}

// Each appends its blocks, if the device and the parameters call for any.
void scsWriteMotionBlocks(SecretWriter& request, const SensorDevice& device, const ScsGetPrintParams& params,
                          uint32_t bitDepth);
void scsWriteWakeBlocks(SecretWriter& request, ScsSensor& sensor, const SensorDevice& device, ScsCaptureMode mode,
                        uint32_t bitDepth);
void scsWritePelmoBaselineBlocks(SecretWriter& request, const SensorDevice& device, uint32_t flags);
void scsWritePelmoDetectBlock(SecretWriter& request, const SensorDevice& device, ScsCaptureMode mode);

// The blocks in a file of capture parameters: what follows its first byte 0x1A. Empty when there is none.
Result<Bytes> scsLoadExternalConfig(const std::string& path);

}  // namespace ksr
