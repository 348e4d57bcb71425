#include "scs/flash/chip.h"

#include "pal/event_log.h"
#include "scs/commands/commands.h"
#include "scs/config/patches.h"
#include "scs/sensor_info.h"
#include "scs/sensor_reads.h"

namespace ksr {
namespace {

constexpr uint32_t kNoAddress = 0xFFFFFFFF;
constexpr uint8_t kBusyBit = 0x01;
constexpr uint32_t kProgramFailedEvent = 0xC0030022;

// Several times what the slowest chip of the table may take.
constexpr Millis kEraseLimit = 15000;
constexpr Millis kChipEraseLimit = 300000;
constexpr Millis kErasePause = 25;

constexpr Millis kBulkReadSettling = 10;

// What the chip answers after the opcode: its status, again and again; the three bytes of its JEDEC id; or, after three
// dummy bytes, its legacy id. A Pelmo reads an id in one short transfer.
constexpr size_t kStatusReplyLength = 3;
constexpr size_t kJedecIdLength = 3;
constexpr size_t kLegacyIdLength = 4;
constexpr size_t kPelmoIdReadLength = 4;

SecretWriter commandBytes(const XksnFlashExchange& exchange) {
    SecretWriter out;
    out.u8(static_cast<uint8_t>(exchange.opcode));
    if (exchange.address) out.u24be(*exchange.address);
    out.fill(exchange.dummyBytes);
    return out;
}

// The host clocks every byte itself, and gets one back for each.
ScsTask<Result<SecretBytes>> exchangeFullDuplex(ScsTaskLink& link, XksnFlashExchange exchange) {
    SecretBytes sent = commandBytes(exchange).bytes(exchange.data).fill(exchange.readLength).take();
    const size_t sentSize = sent.size();
    const bool mode3 = link.device().securityMode == ScsSecurityMode::Mode3;
    PAL_CO_TRY_ASSIGN(
        const ScsReplyData reply,
        co_await scsTaskSpiTransfer(link, std::move(sent), mode3 ? exchange.protection : ScsSpiProtection{}));
    if (reply.size() < sentSize) co_return palFail(KSR_STATUS_BAD_LENGTH);
    co_return secretCopyOf(slice(reply, sentSize - exchange.readLength, exchange.readLength));
}

// A Pelmo speaks to the chip itself, given the opcode and the address.
ScsTask<Result<SecretBytes>> exchangeThroughPelmo(ScsTaskLink& link, XksnFlashExchange exchange) {
    const uint32_t address = exchange.address.value_or(kNoAddress);
    const auto opcode = static_cast<uint8_t>(exchange.opcode);
    if (exchange.readLength == 0) {
        PAL_CO_TRY(co_await link.ask(scsBuildSpiFlash(address, 0, exchange.data, opcode)));
        co_return SecretBytes();
    }
    SecretBytes command = commandBytes(exchange).take();
    const auto length = static_cast<uint32_t>(std::min<size_t>(command.size() + exchange.readLength, kFlashPageSize));
    PAL_CO_TRY_ASSIGN(const Bytes answer, co_await scsTaskSpiFlashTransfer(link, address, std::move(command), length));
    co_return secretCopyOf(slice(answer, 0, exchange.readLength));
}

ScsTask<PalStatus> waitReady(ScsTaskLink& link, Millis pause, Millis limit) {
    const Deadline deadline(limit);
    for (bool lastTry = false; !lastTry;) {
        co_await link.pause(pause);
        lastTry = deadline.passed();
        PAL_CO_TRY_ASSIGN(
            const SecretBytes status,
            co_await xksnTaskFlashCommand(link, {.opcode = FlashOpcode::ReadStatus, .readLength = kStatusReplyLength}));
        if ((status.front() & kBusyBit) == 0) co_return PAL_STATUS_SUCCESS;
    }
    co_return palFail(PAL_STATUS_TIMEOUT);
}

// Nothing else may get to the chip between the enabling and the end of the operation.
ScsTask<PalStatus> changeTask(ScsTaskLink& link, XksnFlashExchange exchange, Millis pause, Millis limit) {
    PAL_CO_TRY(co_await xksnTaskFlashCommand(link, {.opcode = FlashOpcode::WriteEnable}));
    PAL_CO_TRY(co_await xksnTaskFlashCommand(link, exchange));
    co_return co_await waitReady(link, pause, limit);
}

PalStatus change(ScsSensor& sensor, const XksnFlashExchange& exchange, Millis pause, Millis limit) {
    return scsRunInPlace(sensor, [&](ScsTaskLink& link) { return changeTask(link, exchange, pause, limit); });
}

ScsTask<PalStatus> eraseAt(ScsTaskLink& link, uint32_t address, FlashOpcode opcode) {
    co_return co_await changeTask(link, {.opcode = opcode, .address = address}, kErasePause, kEraseLimit);
}

PalStatus xksnFlashEraseAt(ScsSensor& sensor, uint32_t address, FlashOpcode opcode) {
    return scsRunInPlace(sensor, [&](ScsTaskLink& link) { return eraseAt(link, address, opcode); });
}

ScsTask<PalStatus> programPart(ScsTaskLink& link, uint32_t address, ByteView data, ScsSpiProtection protection) {
    const XksnFlashExchange program{
        .opcode = FlashOpcode::PageProgram, .address = address, .data = data, .protection = protection};
    const PalStatus status = fitsWithin(address % kFlashPageSize, data.size(), kFlashPageSize)
                                 ? co_await changeTask(link, program, 0, kFlashProgramLimit)
                                 : palFail(PAL_STATUS_INVALID_PARAMETER);
    if (status != PAL_STATUS_SUCCESS) {
        palEventLog(PAL_EVENTLOG_ERROR, kProgramFailedEvent, "Address:0x%08X Result:0x%08X", address, status);
    }
    co_return status;
}

// What a write of several pages programs, a page's part at a time.
struct ProgramPart {
    uint32_t address;
    ByteView data;
};

std::vector<ProgramPart> partsOfWrite(uint32_t address, ByteView data) {
    std::vector<ProgramPart> parts;
    while (!data.empty()) {
        const auto part =
            static_cast<uint32_t>(std::min<size_t>(data.size(), kFlashPageSize - address % kFlashPageSize));
        parts.push_back({address, data.first(part)});
        address += part;
        data = data.subspan(part);
    }
    return parts;
}

// Into erased flash from the start of a page: the pages that are to stay blank are passed over.
std::vector<ProgramPart> partsOfImage(uint32_t address, ByteView image) {
    std::vector<ProgramPart> parts;
    for (uint32_t offset = 0; offset < image.size(); offset += kFlashPageSize) {
        const ByteView page = image.subspan(offset, std::min<size_t>(kFlashPageSize, image.size() - offset));
        if (!xksnIsErased(page)) parts.push_back({address + offset, page});
    }
    return parts;
}

// Each part in a body of its own, so that a long write lets other work through.
PalStatus programParts(ScsSensor& sensor, const std::vector<ProgramPart>& parts) {
    for (const ProgramPart& part : parts) PAL_TRY(xksnFlashProgramPart(sensor, part.address, part.data));
    return PAL_STATUS_SUCCESS;
}

ScsTask<PalStatus> programParts(ScsTaskLink& link, std::vector<ProgramPart> parts) {
    for (const ProgramPart& part : parts) PAL_CO_TRY(co_await programPart(link, part.address, part.data, {}));
    co_return PAL_STATUS_SUCCESS;
}

struct EraseUnit {
    uint32_t address;
    FlashOpcode opcode;
};

// Exactly that range: in blocks where they fit, else in sectors.
Result<std::vector<EraseUnit>> unitsOfRange(const XksnFlashPart& part, uint32_t address, uint32_t length) {
    if (part.sectorSize == 0 || address % part.sectorSize != 0 || length % part.sectorSize != 0) {
        return palFail(PAL_STATUS_INVALID_PARAMETER);
    }
    std::vector<EraseUnit> units;
    for (const uint32_t end = address + length; address < end;) {
        const bool wholeBlock = address % part.blockSize == 0 && end - address >= part.blockSize;
        units.push_back({address, wholeBlock ? FlashOpcode::BlockErase : part.sectorErase});
        address += wholeBlock ? part.blockSize : part.sectorSize;
    }
    return units;
}

// Any length at once, over the fingerprint pipe, under the flash patch.
ScsTask<Result<Bytes>> readInBulk(ScsTaskLink& link, XksnFlashExchange exchange, size_t length) {
    PAL_CO_TRY(co_await scsTaskLoadPatch(link, {kFlashPatch}));
    const size_t asked =
        link.device().isPelmo() ? length : (length + kBulkPacketSize - 1) / kBulkPacketSize * kBulkPacketSize;
    Result<Bytes> read = co_await scsTaskSpiFlashTransfer(link, exchange.address.value_or(kNoAddress),
                                                          commandBytes(exchange).take(), static_cast<uint32_t>(asked));
    co_await link.pause(kBulkReadSettling);
    const PalStatus restored = co_await scsTaskRestoreBasePatch(link);
    if (!read.ok()) co_return palFail(read.status());
    PAL_CO_TRY(restored);
    read->resize(length);
    co_return read;
}

PalStatus readInBulk(ScsSensor& sensor, const XksnFlashExchange& exchange, ByteSpan data) {
    PAL_TRY_ASSIGN(const Bytes read,
                   scsRunInPlace(sensor, [&](ScsTaskLink& link) { return readInBulk(link, exchange, data.size()); }));
    storeBytes(data, 0, read);
    return PAL_STATUS_SUCCESS;
}

// The bytes that follow an identification opcode. Firmware that cannot ask gives all ones, as an empty bus does.
ScsTask<Result<Bytes>> readId(ScsTaskLink& link, FlashOpcode opcode, size_t length) {
    const SensorDevice& device = link.device();
    const bool channelIsDown = !device.security.channelEstablished();
    const bool exchangeIsRefused = device.usesSecureChannel()
                                       ? channelIsDown
                                       : device.securityMode == ScsSecurityMode::Mode2 && device.isFirmware440Or460();
    const auto orBlank = [&](Result<Bytes> answer) {
        return answer.status() == KSR_STATUS_COMMAND_NOT_SUPPORTED ? Result<Bytes>(Bytes(length, kErasedFlashByte))
                                                                   : answer;
    };
    if (device.isPelmo() || exchangeIsRefused) {
        const size_t asked = device.isPelmo() ? kPelmoIdReadLength : 2 * kBulkPacketSize;
        co_return orBlank(co_await readInBulk(link, {.opcode = opcode}, asked));
    }
    const Result<SecretBytes> answer = co_await xksnTaskFlashCommand(link, {.opcode = opcode, .readLength = length});
    co_return orBlank(answer.ok() ? Result<Bytes>(copyOf(*answer)) : Result<Bytes>(answer.status()));
}

ScsTask<Result<XksnFlashIds>> readIds(ScsTaskLink& link) {
    if (!link.device().version.get()) co_return palFail(PAL_STATUS_NULL_ARGUMENT);
    PAL_CO_TRY_ASSIGN(const Bytes jedec, co_await readId(link, FlashOpcode::JedecId, kJedecIdLength));
    XksnFlashIds ids{.manufacturer = jedec[0], .memoryType = jedec[1], .capacity = jedec[2]};
    if (!ids.hasJedecId()) {
        PAL_CO_TRY_ASSIGN(const Bytes legacy, co_await readId(link, FlashOpcode::LegacyId, kLegacyIdLength));
        ids.legacy = legacy[kLegacyIdLength - 1];
    }
    co_return ids;
}

ScsTask<Result<XksnFlashPart>> identify(ScsTaskLink& link) {
    PAL_CO_TRY_ASSIGN(const XksnFlashIds ids, co_await readIds(link));
    if (const std::optional<XksnFlashPart> part = xksnFlashPartFor(ids)) co_return *part;
    co_return palFail(KSR_STATUS_NO_FLASH);
}

Result<uint32_t> geometry(ScsSensor& sensor, uint32_t XksnFlashPart::* measure) {
    return scsOnDevice(sensor, [&](SensorDevice& device) -> Result<uint32_t> {
        PAL_TRY(xksnFlashStateCreate(sensor));
        return device.flash.state->part.*measure;
    });
}

}  // namespace

Result<SecretBytes> xksnFlashCommand(ScsSensor& sensor, const XksnFlashExchange& exchange) {
    return scsRunInPlace(sensor, [&](ScsTaskLink& link) { return xksnTaskFlashCommand(link, exchange); });
}

ScsTask<Result<SecretBytes>> xksnTaskFlashCommand(ScsTaskLink& link, XksnFlashExchange exchange) {
    if (std::max(exchange.data.size(), exchange.readLength) > kFlashPageSize)
        co_return palFail(PAL_STATUS_INVALID_PARAMETER);
    if (link.device().isPelmo()) co_return co_await exchangeThroughPelmo(link, exchange);
    co_return co_await exchangeFullDuplex(link, exchange);
}

PalStatus xksnFlashWriteEnable(ScsSensor& sensor) {
    return xksnFlashCommand(sensor, {.opcode = FlashOpcode::WriteEnable}).status();
}

Result<uint8_t> xksnFlashReadStatus(ScsSensor& sensor) {
    PAL_TRY_ASSIGN(const SecretBytes status,
                   xksnFlashCommand(sensor, {.opcode = FlashOpcode::ReadStatus, .readLength = kStatusReplyLength}));
    return status.front();
}

PalStatus xksnFlashWaitReady(ScsSensor& sensor, Millis pause, Millis limit) {
    return scsRunInPlace(sensor, [&](ScsTaskLink& link) { return waitReady(link, pause, limit); });
}

ScsTask<PalStatus> xksnTaskFlashWaitReady(ScsTaskLink& link, Millis pause, Millis limit) {
    co_return co_await waitReady(link, pause, limit);
}

PalStatus xksnFlashEraseBlock(ScsSensor& sensor, uint32_t address) {
    return xksnFlashEraseAt(sensor, address, FlashOpcode::BlockErase);
}

ScsTask<PalStatus> xksnTaskFlashEraseBlock(ScsTaskLink& link, uint32_t address) {
    co_return co_await changeTask(link, {.opcode = FlashOpcode::BlockErase, .address = address}, kErasePause,
                                  kEraseLimit);
}

PalStatus xksnFlashEraseSector(ScsSensor& sensor, uint32_t address) {
    return scsRunInPlace(sensor, [&](ScsTaskLink& link) { return xksnTaskFlashEraseSector(link, address); });
}

ScsTask<PalStatus> xksnTaskFlashEraseSector(ScsTaskLink& link, uint32_t address) {
    const std::optional<XksnFlashState>& state = link.device().flash.state;
    if (!state) co_return palFail(PAL_STATUS_NULL_ARGUMENT);
    co_return co_await eraseAt(link, address, state->part.sectorErase);
}

PalStatus xksnFlashEraseRange(ScsSensor& sensor, uint32_t address, uint32_t length) {
    PAL_TRY_ASSIGN(const XksnFlashPart part, scsOnDevice(sensor, [&](SensorDevice& device) -> Result<XksnFlashPart> {
                       PAL_TRY(xksnFlashStateCreate(sensor));
                       return device.flash.state->part;
                   }));
    PAL_TRY_ASSIGN(const std::vector<EraseUnit> units, unitsOfRange(part, address, length));
    // A unit at a time, so that other work gets its turn.
    for (const EraseUnit& unit : units) PAL_TRY(xksnFlashEraseAt(sensor, unit.address, unit.opcode));
    return PAL_STATUS_SUCCESS;
}

ScsTask<PalStatus> xksnTaskFlashEraseRange(ScsTaskLink& link, uint32_t address, uint32_t length) {
    PAL_CO_TRY(co_await xksnTaskFlashStateCreate(link));
    PAL_CO_TRY_ASSIGN(const std::vector<EraseUnit> units,
                      unitsOfRange(link.device().flash.state->part, address, length));
    for (const EraseUnit& unit : units) PAL_CO_TRY(co_await eraseAt(link, unit.address, unit.opcode));
    co_return PAL_STATUS_SUCCESS;
}

PalStatus xksnFlashEraseChip(ScsSensor& sensor) {
    return change(sensor, {.opcode = FlashOpcode::ChipErase}, kErasePause, kChipEraseLimit);
}

ScsTask<PalStatus> xksnTaskFlashEraseChip(ScsTaskLink& link) {
    co_return co_await changeTask(link, {.opcode = FlashOpcode::ChipErase}, kErasePause, kChipEraseLimit);
}

PalStatus xksnFlashProgramPart(ScsSensor& sensor, uint32_t address, ByteView data, const ScsSpiProtection& protection) {
    return scsRunInPlace(sensor, [&](ScsTaskLink& link) { return programPart(link, address, data, protection); });
}

PalStatus xksnFlashProgramPage(ScsSensor& sensor, uint32_t address, ByteView page) {
    return xksnFlashProgramPart(sensor, address, slice(page, 0, kFlashPageSize));
}

PalStatus xksnFlashWrite(ScsSensor& sensor, uint32_t address, ByteView data) {
    return programParts(sensor, partsOfWrite(address, data));
}

ScsTask<PalStatus> xksnTaskFlashWrite(ScsTaskLink& link, uint32_t address, ByteView data) {
    co_return co_await programParts(link, partsOfWrite(address, data));
}

PalStatus xksnFlashWriteImage(ScsSensor& sensor, uint32_t address, ByteView image) {
    return programParts(sensor, partsOfImage(address, image));
}

ScsTask<PalStatus> xksnTaskFlashWriteImage(ScsTaskLink& link, uint32_t address, ByteView image) {
    co_return co_await programParts(link, partsOfImage(address, image));
}

Result<SecretBytes> xksnFlashReadPage(ScsSensor& sensor, uint32_t address) {
    return scsRunInPlace(sensor, [&](ScsTaskLink& link) { return xksnTaskFlashReadPage(link, address); });
}

ScsTask<Result<SecretBytes>> xksnTaskFlashReadPage(ScsTaskLink& link, uint32_t address) {
    co_return co_await xksnTaskFlashCommand(
        link, {.opcode = FlashOpcode::Read, .address = address, .readLength = kFlashPageSize});
}

PalStatus xksnFlashReadPages(ScsSensor& sensor, uint32_t address, ByteSpan pages) {
    if (pages.empty() || pages.size() % kFlashPageSize != 0) return palFail(PAL_STATUS_INVALID_PARAMETER);
    for (uint32_t offset = 0; offset < pages.size(); offset += kFlashPageSize) {
        const XksnFlashExchange read{.opcode = FlashOpcode::FastRead,
                                     .address = address + offset,
                                     .dummyBytes = 1,
                                     .readLength = kFlashPageSize};
        PAL_TRY_ASSIGN(const SecretBytes page, xksnFlashCommand(sensor, read));
        storeBytes(pages, offset, page);
    }
    return PAL_STATUS_SUCCESS;
}

PalStatus xksnFlashRead(ScsSensor& sensor, uint32_t address, ByteSpan data) {
    if (data.empty()) return palFail(PAL_STATUS_INVALID_PARAMETER);
    return readInBulk(sensor, {.opcode = FlashOpcode::FastRead, .address = address, .dummyBytes = 1}, data);
}

ScsTask<Result<Bytes>> xksnTaskFlashRead(ScsTaskLink& link, uint32_t address, size_t length) {
    if (length == 0) co_return palFail(PAL_STATUS_INVALID_PARAMETER);
    co_return co_await readInBulk(link, {.opcode = FlashOpcode::FastRead, .address = address, .dummyBytes = 1}, length);
}

Result<bool> xksnFlashHolds(ScsSensor& sensor, uint32_t address, ByteView expected) {
    return scsRunInPlace(sensor, [&](ScsTaskLink& link) { return xksnTaskFlashHolds(link, address, expected); });
}

ScsTask<Result<bool>> xksnTaskFlashHolds(ScsTaskLink& link, uint32_t address, ByteView expected) {
    PAL_CO_TRY_ASSIGN(const Bytes stored, co_await xksnTaskFlashRead(link, address, expected.size()));
    co_return sameBytes(stored, expected);
}

PalStatus xksnFlashVerify(ScsSensor& sensor, uint32_t address, ByteView written) {
    return scsRunInPlace(sensor, [&](ScsTaskLink& link) { return xksnTaskFlashVerify(link, address, written); });
}

ScsTask<PalStatus> xksnTaskFlashVerify(ScsTaskLink& link, uint32_t address, ByteView written) {
    PAL_CO_TRY_ASSIGN(const bool same, co_await xksnTaskFlashHolds(link, address, written));
    co_return same ? PAL_STATUS_SUCCESS : palFail(FSS_STATUS_VERIFY_FAILED);
}

Result<XksnFlashIds> xksnReadFlashIds(ScsSensor& sensor) {
    return scsRunInPlace(sensor, [](ScsTaskLink& link) { return readIds(link); });
}

Result<XksnFlashPart> xksnIdentifyFlash(ScsSensor& sensor) {
    return scsRunInPlace(sensor, [](ScsTaskLink& link) { return identify(link); });
}

PalStatus xksnFlashStateCreate(ScsSensor& sensor) {
    return scsRunInPlace(sensor, [](ScsTaskLink& link) { return xksnTaskFlashStateCreate(link); });
}

ScsTask<PalStatus> xksnTaskFlashStateCreate(ScsTaskLink& link) {
    ScsFlashState& flash = link.device().flash;
    if (flash.state) co_return PAL_STATUS_SUCCESS;
    const Result<XksnFlashPart> part = co_await identify(link);
    if (part.ok() || part.status() == KSR_STATUS_NO_FLASH) flash.state.emplace().part = part.valueOr({});
    co_return part.status();
}

ScsTask<Result<uint32_t>> xksnTaskFlashGetSize(ScsTaskLink& link) {
    PAL_CO_TRY(co_await xksnTaskFlashStateCreate(link));
    co_return link.device().flash.state->part.size;
}

Result<uint32_t> xksnFlashGetSize(ScsSensor& sensor) { return geometry(sensor, &XksnFlashPart::size); }

Result<uint32_t> xksnFlashGetBlockSize(ScsSensor& sensor) { return geometry(sensor, &XksnFlashPart::blockSize); }

ScsTask<Result<uint32_t>> xksnTaskFlashGetBlockSize(ScsTaskLink& link) {
    PAL_CO_TRY(co_await xksnTaskFlashStateCreate(link));
    co_return link.device().flash.state->part.blockSize;
}

}  // namespace ksr
