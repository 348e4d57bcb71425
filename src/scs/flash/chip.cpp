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
Result<SecretBytes> exchangeFullDuplex(ScsSensor& sensor, const XksnFlashExchange& exchange) {
    const SecretBytes sent = commandBytes(exchange).bytes(exchange.data).fill(exchange.readLength).take();
    const ScsSpiProtection protection = scsSensorIsSecurityMode3(sensor) ? exchange.protection : ScsSpiProtection{};
    PAL_TRY_ASSIGN(const ScsReplyData reply, scsCommandSpiTransfer(sensor, sent, protection));
    if (reply.size() < sent.size()) return palFail(KSR_STATUS_BAD_LENGTH);
    return secretCopyOf(slice(reply, sent.size() - exchange.readLength, exchange.readLength));
}

// A Pelmo speaks to the chip itself, given the opcode and the address.
Result<SecretBytes> exchangeThroughPelmo(ScsSensor& sensor, const XksnFlashExchange& exchange) {
    const uint32_t address = exchange.address.value_or(kNoAddress);
    if (exchange.readLength == 0) {
        PAL_TRY(scsCommandSpiFlash(sensor, address, 0, exchange.data, static_cast<uint8_t>(exchange.opcode)));
        return SecretBytes();
    }
    const SecretBytes command = commandBytes(exchange).take();
    SecretBytes answer(std::min<size_t>(command.size() + exchange.readLength, kFlashPageSize));
    PAL_TRY(scsSensorSpiFlashTransfer(sensor, address, command, answer));
    answer.resize(exchange.readLength);
    return answer;
}

// Nothing else may get to the chip between the enabling and the end of the operation.
PalStatus change(ScsSensor& sensor, const XksnFlashExchange& exchange, Millis pause, Millis limit) {
    return scsOnDevice(sensor, [&](SensorDevice&) {
        PAL_TRY(xksnFlashWriteEnable(sensor));
        PAL_TRY(xksnFlashCommand(sensor, exchange));
        return xksnFlashWaitReady(sensor, pause, limit);
    });
}

PalStatus xksnFlashEraseAt(ScsSensor& sensor, uint32_t address, FlashOpcode opcode) {
    return change(sensor, {.opcode = opcode, .address = address}, kErasePause, kEraseLimit);
}

PalStatus readInBulk(ScsSensor& sensor, const XksnFlashExchange& exchange, ByteSpan data) {
    return scsOnDevice(sensor, [&](SensorDevice& device) {
        PAL_TRY(scsSensorLoadFlashPatch(sensor));
        SecretBytes answer(device.isPelmo() ? data.size()
                                            : (data.size() + kBulkPacketSize - 1) / kBulkPacketSize * kBulkPacketSize);
        const PalStatus read = scsSensorSpiFlashTransfer(sensor, exchange.address.value_or(kNoAddress),
                                                         commandBytes(exchange).take(), answer);
        storeBytes(data, 0, slice(answer, 0, data.size()));
        palSleep(kBulkReadSettling);
        const PalStatus restored = scsSensorRestoreBasePatch(sensor);
        return read != PAL_STATUS_SUCCESS ? palFail(read) : restored;
    });
}

// The bytes that follow an identification opcode. Firmware that cannot ask gives all ones, as an empty bus does.
Result<Bytes> readId(ScsSensor& sensor, SensorDevice& device, FlashOpcode opcode, size_t length) {
    const bool channelIsDown = !device.security.channelEstablished();
    const bool exchangeIsRefused = device.usesSecureChannel()
                                       ? channelIsDown
                                       : device.securityMode == ScsSecurityMode::Mode2 && device.isFirmware440Or460();
    const auto ask = [&]() -> Result<Bytes> {
        if (device.isPelmo() || exchangeIsRefused) {
            Bytes answer(device.isPelmo() ? kPelmoIdReadLength : 2 * kBulkPacketSize);
            PAL_TRY(readInBulk(sensor, {.opcode = opcode}, answer));
            return answer;
        }
        PAL_TRY_ASSIGN(const SecretBytes answer, xksnFlashCommand(sensor, {.opcode = opcode, .readLength = length}));
        return copyOf(answer);
    };
    Result<Bytes> answer = ask();
    if (answer.status() == KSR_STATUS_COMMAND_NOT_SUPPORTED) return Bytes(length, kErasedFlashByte);
    return answer;
}

Result<uint32_t> geometry(ScsSensor& sensor, uint32_t XksnFlashPart::* measure) {
    return scsOnDevice(sensor, [&](SensorDevice& device) -> Result<uint32_t> {
        PAL_TRY(xksnFlashStateCreate(sensor));
        return device.flash.state->part.*measure;
    });
}

}  // namespace

Result<SecretBytes> xksnFlashCommand(ScsSensor& sensor, const XksnFlashExchange& exchange) {
    if (std::max(exchange.data.size(), exchange.readLength) > kFlashPageSize)
        return palFail(PAL_STATUS_INVALID_PARAMETER);
    return scsSensorIsPelmoFamily(sensor) ? exchangeThroughPelmo(sensor, exchange)
                                          : exchangeFullDuplex(sensor, exchange);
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
    const Deadline deadline(limit);
    for (bool lastTry = false; !lastTry;) {
        palSleep(pause);
        lastTry = deadline.passed();
        PAL_TRY_ASSIGN(const uint8_t status, xksnFlashReadStatus(sensor));
        if ((status & kBusyBit) == 0) return PAL_STATUS_SUCCESS;
    }
    return palFail(PAL_STATUS_TIMEOUT);
}

PalStatus xksnFlashEraseBlock(ScsSensor& sensor, uint32_t address) {
    return xksnFlashEraseAt(sensor, address, FlashOpcode::BlockErase);
}

PalStatus xksnFlashEraseSector(ScsSensor& sensor, uint32_t address) {
    return scsOnDevice(sensor, [&](SensorDevice& device) {
        if (!device.flash.state) return palFail(PAL_STATUS_NULL_ARGUMENT);
        return xksnFlashEraseAt(sensor, address, device.flash.state->part.sectorErase);
    });
}

PalStatus xksnFlashEraseRange(ScsSensor& sensor, uint32_t address, uint32_t length) {
    PAL_TRY_ASSIGN(const uint32_t blockSize, geometry(sensor, &XksnFlashPart::blockSize));
    PAL_TRY_ASSIGN(const uint32_t sectorSize, geometry(sensor, &XksnFlashPart::sectorSize));
    if (sectorSize == 0 || address % sectorSize != 0 || length % sectorSize != 0) {
        return palFail(PAL_STATUS_INVALID_PARAMETER);
    }
    for (const uint32_t end = address + length; address < end;) {
        const bool wholeBlock = address % blockSize == 0 && end - address >= blockSize;
        PAL_TRY(wholeBlock ? xksnFlashEraseBlock(sensor, address) : xksnFlashEraseSector(sensor, address));
        address += wholeBlock ? blockSize : sectorSize;
    }
    return PAL_STATUS_SUCCESS;
}

PalStatus xksnFlashEraseChip(ScsSensor& sensor) {
    return change(sensor, {.opcode = FlashOpcode::ChipErase}, kErasePause, kChipEraseLimit);
}

PalStatus xksnFlashProgramPart(ScsSensor& sensor, uint32_t address, ByteView data, const ScsSpiProtection& protection) {
    const XksnFlashExchange program{
        .opcode = FlashOpcode::PageProgram, .address = address, .data = data, .protection = protection};
    const PalStatus status = fitsWithin(address % kFlashPageSize, data.size(), kFlashPageSize)
                                 ? change(sensor, program, 0, kFlashProgramLimit)
                                 : palFail(PAL_STATUS_INVALID_PARAMETER);
    if (status != PAL_STATUS_SUCCESS) {
        palEventLog(PAL_EVENTLOG_ERROR, kProgramFailedEvent, "Address:0x%08X Result:0x%08X", address, status);
    }
    return status;
}

PalStatus xksnFlashProgramPage(ScsSensor& sensor, uint32_t address, ByteView page) {
    return xksnFlashProgramPart(sensor, address, slice(page, 0, kFlashPageSize));
}

PalStatus xksnFlashWrite(ScsSensor& sensor, uint32_t address, ByteView data) {
    while (!data.empty()) {
        const auto part =
            static_cast<uint32_t>(std::min<size_t>(data.size(), kFlashPageSize - address % kFlashPageSize));
        PAL_TRY(xksnFlashProgramPart(sensor, address, data.first(part)));
        address += part;
        data = data.subspan(part);
    }
    return PAL_STATUS_SUCCESS;
}

PalStatus xksnFlashWriteImage(ScsSensor& sensor, uint32_t address, ByteView image) {
    for (uint32_t offset = 0; offset < image.size(); offset += kFlashPageSize) {
        const ByteView page = image.subspan(offset, std::min<size_t>(kFlashPageSize, image.size() - offset));
        if (!xksnIsErased(page)) PAL_TRY(xksnFlashProgramPart(sensor, address + offset, page));
    }
    return PAL_STATUS_SUCCESS;
}

Result<SecretBytes> xksnFlashReadPage(ScsSensor& sensor, uint32_t address) {
    return xksnFlashCommand(sensor, {.opcode = FlashOpcode::Read, .address = address, .readLength = kFlashPageSize});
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

Result<bool> xksnFlashHolds(ScsSensor& sensor, uint32_t address, ByteView expected) {
    SecretBytes stored(expected.size());
    PAL_TRY(xksnFlashRead(sensor, address, stored));
    return sameBytes(stored, expected);
}

PalStatus xksnFlashVerify(ScsSensor& sensor, uint32_t address, ByteView written) {
    PAL_TRY_ASSIGN(const bool same, xksnFlashHolds(sensor, address, written));
    return same ? PAL_STATUS_SUCCESS : palFail(FSS_STATUS_VERIFY_FAILED);
}

Result<XksnFlashIds> xksnReadFlashIds(ScsSensor& sensor) {
    return scsOnDevice(sensor, [&](SensorDevice& device) -> Result<XksnFlashIds> {
        if (!device.version.get()) return palFail(PAL_STATUS_NULL_ARGUMENT);
        PAL_TRY_ASSIGN(const Bytes jedec, readId(sensor, device, FlashOpcode::JedecId, kJedecIdLength));
        XksnFlashIds ids{.manufacturer = jedec[0], .memoryType = jedec[1], .capacity = jedec[2]};
        if (!ids.hasJedecId()) {
            PAL_TRY_ASSIGN(const Bytes legacy, readId(sensor, device, FlashOpcode::LegacyId, kLegacyIdLength));
            ids.legacy = legacy[kLegacyIdLength - 1];
        }
        return ids;
    });
}

Result<XksnFlashPart> xksnIdentifyFlash(ScsSensor& sensor) {
    PAL_TRY_ASSIGN(const XksnFlashIds ids, xksnReadFlashIds(sensor));
    if (const std::optional<XksnFlashPart> part = xksnFlashPartFor(ids)) return *part;
    return palFail(KSR_STATUS_NO_FLASH);
}

PalStatus xksnFlashStateCreate(ScsSensor& sensor) {
    return scsOnDevice(sensor, [&](SensorDevice& device) {
        if (device.flash.state) return PAL_STATUS_SUCCESS;
        const Result<XksnFlashPart> part = xksnIdentifyFlash(sensor);
        if (part.ok() || part.status() == KSR_STATUS_NO_FLASH) device.flash.state.emplace().part = part.valueOr({});
        return part.status();
    });
}

Result<uint32_t> xksnFlashGetSize(ScsSensor& sensor) { return geometry(sensor, &XksnFlashPart::size); }

Result<uint32_t> xksnFlashGetBlockSize(ScsSensor& sensor) { return geometry(sensor, &XksnFlashPart::blockSize); }

}  // namespace ksr
