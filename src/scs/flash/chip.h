// The driver of a sensor's serial flash. The host cannot reach the chip: every operation is a firmware command.
// Any thread. One page or one erase at a time holds the pumping thread, so long writes let other work through. The
// xksnTask forms are the same operations as tasks, for a caller on the pumping thread that awaits them.
#pragma once

#include "scs/commands/builders.h"
#include "scs/commands/task.h"
#include "scs/flash/flash_state.h"
#include "scs/sensor.h"

namespace ksr {

// How long a page may take to program: several times what the slowest chip needs.
inline constexpr Millis kFlashProgramLimit = 5000;

// What goes over the wire to the chip, in this order. At most a page of data, either way.
struct XksnFlashExchange {
    FlashOpcode opcode;
    std::optional<uint32_t> address;  // 24 bits
    size_t dummyBytes = 0;
    ByteView data;
    size_t readLength = 0;
    ScsSpiProtection protection;  // honoured in security mode 3 only
};

// Gives the `readLength` bytes that the chip answers with.
Result<SecretBytes> xksnFlashCommand(ScsSensor& sensor, const XksnFlashExchange& exchange);
// The same as a task. The exchange's data must outlive it.
ScsTask<Result<SecretBytes>> xksnTaskFlashCommand(ScsTaskLink& link, XksnFlashExchange exchange);

PalStatus xksnFlashWriteEnable(ScsSensor& sensor);
Result<uint8_t> xksnFlashReadStatus(ScsSensor& sensor);
// Polls, pausing before each read, until the chip is not busy. PAL_STATUS_TIMEOUT after `limit`.
PalStatus xksnFlashWaitReady(ScsSensor& sensor, Millis pause, Millis limit);
ScsTask<PalStatus> xksnTaskFlashWaitReady(ScsTaskLink& link, Millis pause, Millis limit);

PalStatus xksnFlashEraseBlock(ScsSensor& sensor, uint32_t address);
ScsTask<PalStatus> xksnTaskFlashEraseBlock(ScsTaskLink& link, uint32_t address);
// PAL_STATUS_NULL_ARGUMENT while the chip has not been identified.
PalStatus xksnFlashEraseSector(ScsSensor& sensor, uint32_t address);
ScsTask<PalStatus> xksnTaskFlashEraseSector(ScsTaskLink& link, uint32_t address);
// Exactly that range: in blocks where they fit, else in sectors. PAL_STATUS_INVALID_PARAMETER where neither does.
PalStatus xksnFlashEraseRange(ScsSensor& sensor, uint32_t address, uint32_t length);
ScsTask<PalStatus> xksnTaskFlashEraseRange(ScsTaskLink& link, uint32_t address, uint32_t length);
PalStatus xksnFlashEraseChip(ScsSensor& sensor);
ScsTask<PalStatus> xksnTaskFlashEraseChip(ScsTaskLink& link);

// Programming only clears bits. Failures also go to the event log.
// PAL_STATUS_INVALID_PARAMETER for data that would cross the end of its page.
PalStatus xksnFlashProgramPart(ScsSensor& sensor, uint32_t address, ByteView data,
                               const ScsSpiProtection& protection = {});
PalStatus xksnFlashProgramPage(ScsSensor& sensor, uint32_t address, ByteView page);
PalStatus xksnFlashWrite(ScsSensor& sensor, uint32_t address, ByteView data);
// The same into erased flash from the start of a page, passing over the pages that are to stay blank.
PalStatus xksnFlashWriteImage(ScsSensor& sensor, uint32_t address, ByteView image);
// Those two as tasks. The data must outlive them.
ScsTask<PalStatus> xksnTaskFlashWrite(ScsTaskLink& link, uint32_t address, ByteView data);
ScsTask<PalStatus> xksnTaskFlashWriteImage(ScsTaskLink& link, uint32_t address, ByteView image);

// A page at a time, over the command pipes.
Result<SecretBytes> xksnFlashReadPage(ScsSensor& sensor, uint32_t address);
ScsTask<Result<SecretBytes>> xksnTaskFlashReadPage(ScsTaskLink& link, uint32_t address);
PalStatus xksnFlashReadPages(ScsSensor& sensor, uint32_t address, ByteSpan pages);
// Any length at once, over the fingerprint pipe. It needs the flash patch, but no secure channel.
PalStatus xksnFlashRead(ScsSensor& sensor, uint32_t address, ByteSpan data);
ScsTask<Result<Bytes>> xksnTaskFlashRead(ScsTaskLink& link, uint32_t address, size_t length);
// Reads in that way, and compares.
Result<bool> xksnFlashHolds(ScsSensor& sensor, uint32_t address, ByteView expected);
// The same after a write: FSS_STATUS_VERIFY_FAILED when it differs.
PalStatus xksnFlashVerify(ScsSensor& sensor, uint32_t address, ByteView written);
// Those two as tasks. What they compare with must outlive them.
ScsTask<Result<bool>> xksnTaskFlashHolds(ScsTaskLink& link, uint32_t address, ByteView expected);
ScsTask<PalStatus> xksnTaskFlashVerify(ScsTaskLink& link, uint32_t address, ByteView written);

Result<XksnFlashIds> xksnReadFlashIds(ScsSensor& sensor);
// KSR_STATUS_NO_FLASH when no chip answers.
Result<XksnFlashPart> xksnIdentifyFlash(ScsSensor& sensor);

// Identifies the chip unless that was done. KSR_STATUS_NO_FLASH is remembered: it is the answer once, and from then
// on the sizes are 0. Any other failure is tried again by the next call.
PalStatus xksnFlashStateCreate(ScsSensor& sensor);
Result<uint32_t> xksnFlashGetSize(ScsSensor& sensor);
// The same two as tasks.
ScsTask<PalStatus> xksnTaskFlashStateCreate(ScsTaskLink& link);
ScsTask<Result<uint32_t>> xksnTaskFlashGetSize(ScsTaskLink& link);
Result<uint32_t> xksnFlashGetBlockSize(ScsSensor& sensor);
ScsTask<Result<uint32_t>> xksnTaskFlashGetBlockSize(ScsTaskLink& link);

}  // namespace ksr
