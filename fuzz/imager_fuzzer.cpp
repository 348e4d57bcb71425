// Everything that the imager takes from a sensor or a capture file, under any configuration.
//
//     u8 sensor model, u8 flags, u8 bit depth, u32 configuration, u16 line size, u16 line time, u16 chunk size,
//     u16 length and the register block, then the stream; its first lines also serve as the baseline
#include "fuzz/fuzzer.h"
#include "sim/fingers/finger.h"
#include "tests/support/swipe_rig.h"

namespace ksr::fuzz {
namespace {

constexpr uint8_t kLineInfoModeMask = 3;
constexpr uint8_t kShortLines = 4;
constexpr uint8_t kAlsoStored = 8;

// GET_PRINT's parameters: a word of sizes, then one tracking record of u16 kind, u16 size and a payload whose first
// word holds the line-info mode.
constexpr uint16_t kTrackingRecord = 45;
constexpr uint16_t kTrackingRecordSize = 28;
constexpr unsigned kLineInfoModeShift = 9;

constexpr uint32_t kOverrides = 0x80000000;  // a negative configuration takes the place of the setting

ImagePtr reconstruct(const ImagerCreateParams& params, ByteView stream, size_t chunkSize, bool alsoStored) {
    const auto context = irContextCreate(params);
    if (!context.ok()) return nullptr;
    ByteReader rest(stream);
    do {
        const ByteView chunk = rest.bytes(std::min(chunkSize, rest.remaining()));
        if (!(*context)->addData(chunk, rest.atEnd()).ok()) return nullptr;
    } while (!rest.atEnd());
    if (alsoStored) (*context)->addDataEx(stream, true);
    require((*context)->process() == KSR_STATUS_IMAGE_COMPLETE);
    return *(*context)->getImage();
}

}  // namespace

std::vector<Bytes> seeds() {
    const sim::Picture picture = sim::Finger(7).impression(1, 256, 130);
    std::vector<Bytes> all;
    for (const FlexParamRecord& flex : irFlexParamsAll()) {
        const test::SwipeRig rig(flex.flexId, 4);
        const bool program = flex.selector == DecodingSelector::kSequenceProgram;
        const ByteView registers = program ? rig.registers().view : rig.registers().block;
        ByteWriter seed;
        seed.u8(static_cast<uint8_t>(all.size())).u8(0).u8(4).u32(IrConfig::kDefaultWord);
        seed.u16(static_cast<uint16_t>(rig.sensor.lineSize())).u16(333).u16(1000);
        seed.u16(static_cast<uint16_t>(registers.size())).bytes(registers);
        all.push_back(seed.bytes(rig.sensor.swipe(picture, {.linesBefore = 4, .linesAfter = 0})).take());
    }
    return all;
}

void run(ByteView input) {
    ByteReader reader(input);
    ImagerCreateParams params{.replay = true};
    params.flexId = irFlexParamsAll()[reader.u8() % irFlexParamsAll().size()].flexId;
    const uint8_t flags = reader.u8();
    params.imagerParams[0] = flags & kShortLines;
    ByteWriter tracking;
    tracking.u32(0).u16(kTrackingRecord).u16(kTrackingRecordSize);
    tracking.u32((flags & kLineInfoModeMask) << kLineInfoModeShift).fill(kTrackingRecordSize - sizeof(uint32_t));
    params.capture.getPrintParams = tracking.take();
    params.capture.bitDepth = reader.u8();
    params.configurationOverride = static_cast<int32_t>(reader.u32() | kOverrides);
    params.capture.lineSize = reader.u16();
    params.capture.lineTime = reader.u16();
    const size_t chunkSize = reader.u16() + 1u;
    params.registers.block = params.registers.view = reader.bytes(reader.u16());
    const ByteView stream = reader.rest();
    params.baselines.lines = {.elementCount = 4, .elementSize = params.capture.lineSize, .data = copyOf(stream)};

    const ImagePtr chunked = reconstruct(params, stream, chunkSize, flags & kAlsoStored);
    if (!chunked) return;
    require(chunked->dataSize <= chunked->pixels.size());
    const ImagePtr whole = reconstruct(params, stream, stream.size(), flags & kAlsoStored);
    require(whole && whole->pixels == chunked->pixels && whole->quality == chunked->quality);
}

}  // namespace ksr::fuzz
