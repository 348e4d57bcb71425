// A device's secure channel: the session, set up with the keys that were stored for the sensor, through which every
// command then passes. docs/secure-channel.md tells what it protects against.
#pragma once

#include "scs/commands/send.h"
#include "scs/sensor.h"

namespace ksr {

// Does nothing when it is up. Any thread; it sends at most three commands, each with the usual time-out. Whatever goes
// wrong, from a missing key to a wrong Finished, is KSR_STATUS_CHANNEL_SETUP_FAILED and leaves no session.
PalStatus scsSslEstablish(ScsSensor& sensor);

// The same a command at a time, on the pumping thread, for a caller that waits for the sensor in a state of its own:
// null while `asker` awaits an answer; ask again with the same asker once woken. While one caller's set-up is under
// way another's answers KSR_STATUS_SENSOR_BUSY.
std::optional<PalStatus> scsSslEstablishWith(ScsSensor& sensor, SensorDevice& device, ScsAsker& asker);
// For a caller that will not ask again: cancels what is out, and drops the half-made session with its keys. Ending or
// resetting the channel does the same.
void scsSslAbandonSetUp(SensorDevice& device);

// Also of a session that has failed since: commands then fail, and never fall back to the clear.
inline bool scsSslIsEstablished(const SensorDevice& device) { return device.security.channelEstablished(); }

// 16, 24 or 32; or KSR_STATUS_CHANNEL_NOT_ESTABLISHED.
Result<uint8_t> scsSslGetKeyLength(const SensorDevice& device);

// Ends the session, if there is one. To `notify` is to send the closing alert, and wait up to 100 ms for its reply;
// with commands still out, they are given up, each ending once with a failure, and the wait is for the alert's write
// alone.
void scsSslClose(SensorDevice& device, bool notify);

// After a resume: whether the sensor has to be initialised again. Any thread.
Result<bool> scsSensorCheckNeedsReinit(ScsSensor& sensor);

}  // namespace ksr
