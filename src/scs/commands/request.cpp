#include "scs/commands/request.h"

namespace ksr {
namespace {

constexpr size_t kStatusSize = 2;
constexpr uint16_t kFailureBit = 0x0400;
constexpr uint16_t kNoStatus = 0xFFFF;

// Their replies are records of the secure channel.
constexpr uint8_t kHandshakeCode = 17;
constexpr uint8_t kHandshakeExCode = 68;

}  // namespace

ScsCommandRequest scsCommandAlloc(ScsWorkItemId id, ByteView parameters) {
    const std::optional<ScsWireFormat> wire = scsWorkItemEntry(id).wire;
    if (!wire) return {.id = id};
    return {SecretWriter().u8(wire->code).bytes(parameters).take(), wire->replySize, id};
}

PalStatus scsFirmwareStatusToStatus(uint16_t firmwareStatus) {
    if (firmwareStatus >= 0x0409 && firmwareStatus <= 0x0411) return KSR_STATUS_COMMAND_REJECTED;
    switch (firmwareStatus) {
        case 0x0412: return PAL_STATUS_SUCCESS;
        case 0x0401:
        case 0x0491: return KSR_STATUS_BAD_COMMAND;
        case 0x0402:
        case 0x0450: return KSR_STATUS_SENSOR_BUSY;
        case 0x0403: return KSR_STATUS_COMMAND_REJECTED;
        case 0x0404: return KSR_STATUS_COMMAND_NOT_ALLOWED;
        case 0x0405: return KSR_STATUS_BAD_COMMAND_PARAMETER;
        case 0x0406: return KSR_STATUS_BAD_LENGTH;
        case 0x0407: return KSR_STATUS_FIRMWARE_0407;
        case 0x042B: return KSR_STATUS_PATCH_NOT_ACCEPTED_YET;
        case 0x0430: return KSR_STATUS_FIRMWARE_0430;
        case 0x0431: return KSR_STATUS_SENSOR_STREAMING;
        case 0x044F: return KSR_STATUS_PATCH_REJECTED;
        case 0x0451: return KSR_STATUS_FIRMWARE_0451;
        case 0x0452: return KSR_STATUS_MATCH_NOT_CONFIRMED;
        case 0x0457: return KSR_STATUS_FIRMWARE_0457;
        case 0x0466: return KSR_STATUS_OWNERSHIP_EXHAUSTED;
        case 0x0469: return KSR_STATUS_SENSOR_TRY_LATER;
        default: return (firmwareStatus & kFailureBit) != 0 ? KSR_STATUS_FIRMWARE_ERROR : PAL_STATUS_SUCCESS;
    }
}

Result<ScsReplyData> scsCommandParseReply(uint8_t wireCode, SecretBytes reply) {
    PAL_TRY(scsFirmwareStatusToStatus(reply.size() >= kStatusSize ? loadU16(reply, 0) : kNoStatus));
    if (wireCode != kHandshakeCode && wireCode != kHandshakeExCode) {
        reply.erase(reply.begin(), reply.begin() + kStatusSize);
    }
    return reply;
}

}  // namespace ksr
