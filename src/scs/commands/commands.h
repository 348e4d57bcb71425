// The firmware's commands as blocking calls, from any thread. Each waits up to 15 s for its reply, and answers
// KSR_STATUS_BAD_LENGTH to one that is too short.
#pragma once

#include "scs/commands/builders.h"
#include "scs/commands/send.h"
#include "scs/commands/task.h"

namespace ksr {

// Refreshes the device's version record and gives its text, which is empty when the reply held no record.
Result<std::string> scsCommandGetVersion(ScsSensor& sensor);
// The same from a reply that has come.
Result<std::string> scsCommandTakeVersion(SensorDevice& device, ByteView reply);

struct ScsStartInfo {
    uint8_t startType;
    uint8_t resetType;
    uint32_t startStatus;
    std::array<uint32_t, 2> words;
    std::array<uint8_t, 52> details;
};
Result<ScsStartInfo> scsCommandGetStartInfo(ScsSensor& sensor);
Result<ScsStartInfo> scsParseStartInfo(ByteView reply);
Result<ScsSensorUid> scsCommandGetUid(ScsSensor& sensor);
Result<ScsSensorUid> scsParseUid(ByteView reply);
Result<Bytes> scsCommandGetCfgTsbl(ScsSensor& sensor);  // 844 bytes

PalStatus scsCommandReset(ScsSensor& sensor, uint16_t value);
PalStatus scsCommandLock(ScsSensor& sensor);
Result<uint32_t> scsCommandPeek(ScsSensor& sensor, uint32_t address, uint8_t width);
PalStatus scsCommandPoke(ScsSensor& sensor, uint32_t address, uint8_t width, uint32_t value);
PalStatus scsCommandSetRefClk(ScsSensor& sensor, const std::array<uint32_t, 5>& words);
PalStatus scsCommandSetCpuClk(ScsSensor& sensor, uint32_t first, uint32_t second);
PalStatus scsCommandSetSpiMode(ScsSensor& sensor, uint32_t mode);
PalStatus scsCommandLedEx2(ScsSensor& sensor, const ScsLedEx2Params& params);

// Whether the sensor takes a patch only behind a keyed digest. KSR_STATUS_NO_VERSION when that cannot be told yet.
Result<bool> scsSensorWantsPatchDigest(const ScsSensor& sensor);
// Sends the bytes as they are. Gives the 32-byte header for the patch's slot record, or nothing if none came back.
Result<Bytes> scsCommandPatch(ScsSensor& sensor, ByteView patch);
PalStatus scsCommandInplacePatch(ScsSensor& sensor, ByteView patch, uint32_t first, uint32_t second);
// Sends nothing when no patch is known to be loaded.
PalStatus scsCommandUnloadPatch(ScsSensor& sensor);
ScsTask<PalStatus> scsTaskCommandUnloadPatch(ScsTaskLink& link);

// An empty block stands for the device's initialisation entry's.
Result<ScsCommandRequest> scsBuildDeviceWoeSetup(const SensorDevice& device, ByteView block);
PalStatus scsCommandWoeSetup(ScsSensor& sensor, ByteView block);
PalStatus scsCommandWoeEnter(ScsSensor& sensor, uint16_t value);

struct ScsFingerStatus {
    uint8_t state = 0;
    uint32_t word = 0;
};
// Also the layout of an interrupt packet. None for any length but five bytes.
std::optional<ScsFingerStatus> scsParseFingerStatus(ByteView data);
// Zeros for a reply of another length.
Result<ScsFingerStatus> scsCommandGetFingerStatus(ScsSensor& sensor);
// Turns reading on first, so that what the sensor still holds can drain.
PalStatus scsCommandStopPrint(ScsSensor& sensor);

// One full-duplex exchange with the serial flash: a byte comes back for each that was sent.
Result<ScsReplyData> scsCommandSpiTransfer(ScsSensor& sensor, ByteView data, const ScsSpiProtection& protection = {});
// Afterwards commands are held back until the data has been read; see scsSensorSpiFlashTransfer.
PalStatus scsCommandSpiSlaveFastRead(ScsSensor& sensor, ByteView command, uint32_t readLength);
// The same two as tasks, for flash operations that may be awaited.
ScsTask<Result<ScsReplyData>> scsTaskSpiTransfer(ScsTaskLink& link, SecretBytes data, ScsSpiProtection protection);
ScsTask<PalStatus> scsTaskSpiSlaveFastRead(ScsTaskLink& link, SecretBytes command, uint32_t readLength);
PalStatus scsCommandSpiFlash(ScsSensor& sensor, uint32_t address, uint32_t readLength, ByteView data, uint8_t opcode);

}  // namespace ksr
