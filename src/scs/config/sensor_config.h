// The configuration that a sensor has been given, and the registers that it reported. Any thread.
#pragma once

#include "scs/config/selection.h"
#include "scs/sensor.h"

namespace ksr {

// Null when no row fits. PAL_STATUS_INVALID_PARAMETER for a device of no known family or version.
Result<ConfigSetPtr> scsDeviceSelectConfigSet(const SensorDevice& device, const ScsConfigKeys& keys);
// The same for a Sorvix device; a Pelmo device gets no set, and no failure.
Result<ConfigSetPtr> scsDeviceSelectSorvixConfigSet(const SensorDevice& device, const ScsConfigKeys& keys);
const ScsInitEntry* scsDeviceFindInitEntry(const SensorDevice& device);

// Reads the device's settings, and chooses its set unless it has one.
PalStatus scsSensorLoadSettings(ScsSensor& sensor);

Result<ConfigSetPtr> scsSensorGetConfigSet(const ScsSensor& sensor);
// The parameters of a set. For none they are the device's own keys and the line size of its last capture.
Result<ScsConfigParams> scsSensorConfigGetParams(const ScsSensor& sensor, const ConfigSetPtr& set);
inline ByteView scsSensorConfigGetData(const ConfigSetPtr& set) { return set ? ByteView(set->script) : ByteView(); }

// These change a set that the caller made for itself, never one that is shared. A null set stands for the device's
// defaults, which cannot be changed: PAL_STATUS_INVALID_PARAMETER, as for an index past the 13 parameters, which are
// counted in the order of a table row (firmware selectors 0 to 3, FlexId, clock, speed, line time, line size, modes,
// bit depth, imager words 11 and 12).
PalStatus scsSensorConfigSetParam(const ScsSensor& sensor, SensorConfigSet* set, uint32_t index, uint32_t value);
// Replaces the script by a copy of `data`, or clears it for a view of nothing at all. Data of no length is neither:
// PAL_STATUS_INVALID_PARAMETER, and the set stays as it was.
PalStatus scsSensorConfigSetData(const ScsSensor& sensor, SensorConfigSet* set, ByteView data);

// Keeps the block that the sensor reported; an empty one forgets it. A block that is not of the family's form is
// PAL_STATUS_INVALID_PARAMETER, and the one before stays.
PalStatus scsSensorSetConfiguration(ScsSensor& sensor, ByteView block);
// The whole block, or nothing.
Result<Bytes> scsSensorGetRegisterBlock(const ScsSensor& sensor);
// The register values within a block.
Result<ByteView> scsDeviceRegisterBlockView(ScsChipFamily family, ByteView block);

}  // namespace ksr
