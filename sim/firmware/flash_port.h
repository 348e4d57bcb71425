// The commands that reach the serial flash behind the sensor.
#pragma once

#include "sim/firmware/in_pipe.h"
#include "sim/firmware/protocol.h"
#include "sim/firmware/security/ownership.h"
#include "sim/flash/flash_chip.h"

namespace ksr::sim {

// Each takes a whole request. This one answers in its reply, and the other two on the fingerprint pipe.
Reply spiTransfer(ByteView request, FlashChip& flash, const Ownership& ownership);
Reply spiSlaveFastRead(ByteView request, FlashChip& flash, InPipe& pipe);
Reply spiFlash(ByteView request, FlashChip& flash, InPipe& pipe);

}  // namespace ksr::sim
