// GET_PRINT, the command that makes a sensor send lines on its fingerprint pipe. docs/capture.md describes its blocks.
#pragma once

#include "scs/commands/request.h"
#include "scs/sensor.h"

namespace ksr {

// How the sensor learns that a swipe begins. A capture asks for no other value: on Sorvix one would never start.
enum class ScsCaptureMode : uint32_t {
    Immediate = 0,     // it does not: lines flow at once
    Motion = 1,        // by the variance of its lines
    WakeOnEvent = 2,   // its low-power detector wakes it
    HostWaits = 3,     // the host has seen the finger, or on Pelmo will
    FingerDetect = 4,  // it watches its pixels, and tells the host
};

enum ScsCaptureFlag : uint32_t {
    kCaptureEncrypt = 0x0004,        // where there is a secure channel
    kCaptureDigest = 0x0008,         // of enciphered data
    kCaptureConfiguration = 0x0010,  // the reply is to carry the sensor's registers
    kCaptureNoImmediateCull = 0x0020,
    kCaptureFlashRing = 0x0100,
    kCaptureMeasureBaseline = 0x0400,  // Pelmo: send the lines as they are
    kCaptureKeepParams = 0x4000,       // on the device, for the imager and capture files
    kCaptureApplyBaseline = 0x8000,    // Pelmo: take the baseline off in the sensor
};

struct ScsGetPrintParams {
    uint16_t lineCount = 0;  // 0: until the swipe ends or is stopped
    ScsCaptureMode mode = ScsCaptureMode::Immediate;
    bool calibrated = false;  // apply the device's calibration results
    uint32_t flags = 0;       // ScsCaptureFlag
    ConfigSetPtr set = {};
};

// Also notes the capture's parameters on the device, and draws its keys. Pumping thread only.
// PAL_STATUS_INVALID_PARAMETER for a mode that the device lacks, or both baseline flags.
Result<ScsCommandRequest> scsBuildGetPrint(ScsSensor& sensor, SensorDevice& device, const ScsGetPrintParams& params);

// Gives the registers that the reply carried, if any, which the device keeps too. Without a line count the capture
// holds the sensor until scsSensorStopFpRead. It is the device's last capture from then on (scsSensorGetLastCapture).
Result<Bytes> scsCommandGetPrint(ScsSensor& sensor, const ScsGetPrintParams& params);

// The same for a raw read of sensor control's own, which begins no capture, sent on the pumping thread without waiting.
// The completion has the reply or its failure, and is dropped uncalled after a failure here.
Result<ScsSequence> scsCommandSendRawGetPrint(ScsSensor& sensor, SensorDevice& device, const ScsGetPrintParams& params,
                                              Completion<Bytes> completion);

// One whole capture of exactly `length` bytes, whatever mode `params` names. The capture patch must be loaded.
// KSR_STATUS_BAD_LENGTH when fewer come, KSR_STATUS_TRANSFER_FLUSHED when they do not come in time.
Result<Bytes> scsSensorCaptureRaw(ScsSensor& sensor, uint32_t length, ScsGetPrintParams params);

}  // namespace ksr
