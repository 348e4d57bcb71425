// Enciphered fingerprint data. Inside the secure channel each GET_PRINT hands the sensor a new key, and the reads of
// that capture form one CBC stream.
#pragma once

#include "scs/sensor.h"

namespace ksr {

// The key, the IV and the digest's key, with which the encrypt-image block begins.
inline constexpr size_t kEncryptImageSecretSize = 96;

// Whether the device has a session, and its settings and firmware allow it.
bool scsDeviceEncryptsFpData(const SensorDevice& device);

// Draws the keys of a capture, has its reads deciphered from now on, and gives the block that tells the sensor.
// Without `withDigest` the digest of the capture before stays.
Result<SecretBytes> scsGetPrintEncryptImageBlock(SensorDevice& device, bool withDigest, uint32_t lineSize);

// Deciphers in place with the session's key length, and moves the IV on.
PalStatus scsDeviceDecryptWith(const SensorDevice& device, ScsCaptureNonces& nonces, ByteSpan data);

enum class KeepDigest : bool { No, Yes };

// Ends the deciphering, and the digest.
PalStatus scsDeviceFpDigestFinish(SensorDevice& device, KeepDigest keep);
PalStatus scsSensorFpDigestFinish(ScsSensor& sensor, KeepDigest keep);
// The digest of the last capture; zeros when it failed, or had none.
Result<ScsFpDigest::Block> scsSensorGetFpDigest(ScsSensor& sensor);

// The device's last capture as the library knows it. The sensor knows it only by the digest, and a sensor that
// enciphers no capture has none: its digest is zeros for every capture.
struct ScsCaptureMark {
    uint64_t number = 0;  // unique in the process; 0 when there was none since the device was opened
    ScsFpDigest::Block digest;
};
Result<ScsCaptureMark> scsSensorGetLastCapture(ScsSensor& sensor);

}  // namespace ksr
