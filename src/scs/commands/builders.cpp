#include "scs/commands/builders.h"

#include "scs/commands/request_writer.h"

namespace ksr {
namespace {

using Id = ScsWorkItemId;

constexpr uint16_t kLeastResetValue = 10;
constexpr size_t kWoeBlockSize = 56;
constexpr uint32_t kFastReadUnit = 64;
constexpr uint8_t kFastReadOpcode = 0x0B;

}  // namespace

ScsCommandRequest scsBuildReset(uint16_t value) {
    return RequestWriter(Id::Reset).u16(std::max(value, kLeastResetValue)).request();
}

ScsCommandRequest scsBuildPeek(uint32_t address, uint8_t width) {
    return RequestWriter(Id::Peek).u32(address).u8(width).request();
}

ScsCommandRequest scsBuildPoke(uint32_t address, uint8_t width, uint32_t value) {
    return RequestWriter(Id::Poke).u32(address).u32(value).u8(width).request();
}

ScsCommandRequest scsBuildGpio(const std::array<uint32_t, 18>& words) {
    return RequestWriter(Id::Gpio).words(words).request();
}

ScsCommandRequest scsBuildSetRefClk(const std::array<uint32_t, 5>& words) {
    return RequestWriter(Id::SetRefClk).words(words).request();
}

ScsCommandRequest scsBuildSetCpuClk(uint32_t first, uint32_t second) {
    return RequestWriter(Id::SetCpuClk).u32(first).u32(second).request();
}

ScsCommandRequest scsBuildSetSpiMode(uint32_t mode) { return RequestWriter(Id::SetSpiMode).u32(mode).request(); }

Result<ScsCommandRequest> scsBuildPatch(ScsChipFamily family, ByteView patch) {
    PAL_TRY_ASSIGN(ScsCommandRequest request, RequestWriter(Id::Patch).data(patch).checked());
    // A Pelmo takes all its patches in place.
    if (family == ScsChipFamily::Pelmo) request.bytes[0] = scsWorkItemEntry(Id::InplacePatch).wire->code;
    return request;
}

Result<ScsCommandRequest> scsBuildInplacePatch(ByteView patch, uint32_t first, uint32_t second) {
    return RequestWriter(Id::InplacePatch).data(patch).u32(first).u32(second).checked();
}

Result<ScsCommandRequest> scsBuildWoeSetup(ByteView block) {
    if (block.empty()) return palFail(KSR_STATUS_NO_WOE_BLOCK);
    return RequestWriter(Id::WoeSetup).field(block, kWoeBlockSize).checked();
}

ScsCommandRequest scsBuildWoeEnter(uint16_t value) { return RequestWriter(Id::WoeEnter).u16(value).request(); }

Result<ScsCommandRequest> scsBuildSpiTransfer(ByteView data, const ScsSpiProtection& protection) {
    RequestWriter writer(Id::SpiTransfer);
    writer.data(protection.iv).u32(protection.length).u32(data.size());
    writer.u16(protection.position).u16(protection.operation).at(35).data(data);
    PAL_TRY_ASSIGN(ScsCommandRequest request, writer.checked());
    request.replySize += static_cast<uint32_t>(data.size());
    return request;
}

Result<ScsCommandRequest> scsBuildSpiSlaveFastRead(ByteView command, uint32_t readLength) {
    if (readLength % kFastReadUnit != 0) return palFail(PAL_STATUS_INVALID_PARAMETER);
    return RequestWriter(Id::SpiSlaveFastRead).u32(command.size()).u32(readLength).at(115).data(command).checked();
}

Result<ScsCommandRequest> scsBuildSpiFlash(uint32_t address, uint32_t readLength, ByteView data, uint8_t opcode) {
    const bool needsDummyByte = opcode == kFastReadOpcode;
    return RequestWriter(Id::SpiFlash).u32(address).u32(readLength).u8(opcode).u8(needsDummyByte).data(data).checked();
}

ScsCommandRequest scsBuildLed(const ScsLedParams& params) {
    RequestWriter writer(Id::Led);
    writer.words(params.words).u16(params.onTime).u16(params.offTime).u8(params.reserved).u8(params.duration);
    return writer.request();
}

ScsCommandRequest scsBuildLedEx(const ScsLedExParams& params) {
    RequestWriter writer(Id::LedEx);
    for (const ScsLedExParams::Entry& entry : params.entries) {
        writer.u8(entry.enabled).u8(entry.level).u8(entry.step).u8(entry.stepTime).u8(entry.limit).u16(entry.time);
    }
    return writer.u32(params.totalTime).request();
}

ScsCommandRequest scsBuildLedEx2(const ScsLedEx2Params& params) {
    RequestWriter writer(Id::LedEx2);
    writer.u32(params.totalTime);
    for (const ScsLedEx2Params::Entry& entry : params.entries) {
        writer.u16(entry.time).u16(entry.reserved).u8(entry.kind).u8(entry.level).u8(entry.step).u8(entry.stepTime);
        for (const ScsLedEx2Params::Slot& slot : entry.slots) writer.u8(slot.second).u8(slot.first).u16(0);
    }
    return writer.request();
}

}  // namespace ksr
