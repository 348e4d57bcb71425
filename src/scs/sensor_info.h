// What a sensor is: its ids, firmware, chip family and security mode. Any thread, and only the two functions that say
// so may wait.
#pragma once

#include "scs/sensor.h"

namespace ksr {

Result<SensorDriverInfo> scsSensorGetDriverInfo(const ScsSensor& sensor);
Result<uint8_t> scsSensorGetType(const ScsSensor& sensor);  // KSR_STATUS_UNKNOWN_SENSOR_TYPE when it has none
Result<uint32_t> scsSensorGetPacketSize(const ScsSensor& sensor);
inline uint8_t scsSensorGetInterfaceType(const ScsSensor& sensor) { return sensor.interfaceType; }
Result<std::string> scsSensorGetDevicePath(const ScsSensor& sensor);
Result<uint32_t> scsSensorGetFlexId(const ScsSensor& sensor);
Result<uint32_t> scsSensorGetFlashSize(const ScsSensor& sensor);  // bytes; 0 without flash
Result<uint32_t> scsSensorGetSubsystemFlags(const ScsSensor& sensor);
// False while the device is being initialised, and only then: a device that failed and waits for its restart is ready,
// and the commands sent to it fail by themselves.
Result<bool> scsSensorIsReady(const ScsSensor& sensor);

// KSR_STATUS_SENSOR_NOT_OPEN also while the sensor has not yet told its version.
Result<ScsFirmwareVersion> scsSensorGetFirmwareVersion(const ScsSensor& sensor);
Result<uint8_t> scsSensorGetPatchLevel(const ScsSensor& sensor);
// At most 79 characters. Asks the sensor, and waits, when its version is not known yet.
Result<std::string> scsSensorGetVersionText(ScsSensor& sensor);
// May wait: it asks the sensor, unless initialisation has already done so.
Result<ScsSensorUid> scsSensorGetUid(ScsSensor& sensor);

Result<ScsChipFamily> scsSensorGetChipFamily(const ScsSensor& sensor);

// These are false for a handle without a device.
bool scsSensorIsSorvixFamily(const ScsSensor& sensor);
bool scsSensorIsPelmoFamily(const ScsSensor& sensor);
bool scsSensorIsFirmware440Or460(const ScsSensor& sensor);
bool scsSensorIsFirmware460(const ScsSensor& sensor);

// These are true for a handle without a device, so that nothing is left unprotected because a sensor went away.
bool scsSensorUsesSecureChannel(const ScsSensor& sensor);
bool scsSensorIsSecurityMode3(const ScsSensor& sensor);
bool scsSensorIsSecurityMode5(const ScsSensor& sensor);
bool scsSensorIsEncryptionRequired(const ScsSensor& sensor);  // of the payloads of template commands
bool scsSensorHasSecureFirmware(const ScsSensor& sensor);
bool scsSensorIsVipCapable(const ScsSensor& sensor);      // has the one-time-password commands
bool scsSensorIsSecureDataMode(const ScsSensor& sensor);  // template data goes through the sensor's protection

// Whether the sensor waits for an owner.
Result<bool> scsSensorIsSecurityMode2(const ScsSensor& sensor);
PalStatus scsSensorUpdateSecureDataMode(ScsSensor& sensor, std::string_view applicationName);

}  // namespace ksr
