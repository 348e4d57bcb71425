/*
 * Checks the sensor table, the script and opcode readers, the line layouts and the baseline
 * against small inputs whose results can be worked out by hand. The layout tests share
 * `tinySensor`, whose six pixels make bit order and position easy to follow. The baseline tests
 * share a fixture that builds whole lines and keeps the noise limit from one call to the next, so
 * the order of calls within a test matters.
 */
#include <gmock/gmock.h>

#include "flex/record_stream.h"
#include "flex/sequence_op.h"
#include "tests/support/status.h"
#include "tests/support/swipe_rig.h"

namespace ksr::test {
namespace {

using testing::ElementsAre;

// The imager's windows and buffers rely on these.
TEST(FlexParams, EveryRecordFitsTheImager) {
    EXPECT_EQ(irFlexParamsAll().size(), 14u);
    for (const FlexParamRecord& flex : irFlexParamsAll()) {
        SCOPED_TRACE(flex.flexId);
        EXPECT_EQ(irFlexParamsFind(flex.flexId), &flex);
        EXPECT_EQ(flex.speedNumerator / flex.sensorPitch, kNominalDelay);
        EXPECT_EQ(flex.extraCount(), kWindowSize);
        EXPECT_GE(flex.pixelCount(), 144u);
        EXPECT_LE(flex.sampleCount(), kMostSamples);
        // Together with the next check, this keeps the reference window inside the line when it is
        // moved by the largest shift either way.
        EXPECT_GE(flex.referenceOffset, kLargestShift);
        EXPECT_LE(flex.referenceOffset + kWindowSize + kLargestShift, flex.sampleCount());
    }
    // The last id equals 14 in its low 16 bits, so a lookup that shortened the id would find a
    // record.
    for (const uint32_t unknown : {0, 91, 0x10000 + 14}) EXPECT_EQ(irFlexParamsFind(unknown), nullptr);
    EXPECT_EQ(irDecodedLineSize(*irFlexParamsFind(14)), 288u);
    EXPECT_EQ(irDecodedLineSize(*irFlexParamsFind(92)), 272u);  // its record says 208, which is too little
}

TEST(RecordStream, FindsTheFirstOfAKindUnlessTheScriptBreaksOffBeforeIt) {
    // Each record is a kind and a payload length, two bytes each with the low one first, then the
    // payload. The last one announces two bytes but has one, so looking for kind 9 fails, while
    // the first 14 bytes hold whole records and simply lack it.
    const Bytes script = {3, 0, 1, 0, 0xAA, 5, 0, 0, 0, 3, 0, 1, 0, 0xBB, 9, 0, 2, 0, 0xCC};
    EXPECT_THAT(copyOf(scsRecordStreamFind(script, 3)->value().payload), ElementsAre(0xAA));
    EXPECT_TRUE(scsRecordStreamFind(script, 5)->value().payload.empty());
    EXPECT_STATUS(PAL_STATUS_FAILED, scsRecordStreamFind(script, 9));
    EXPECT_FALSE(scsRecordStreamFind(slice(script, 0, 14), 9)->has_value());
    EXPECT_FALSE(scsRecordStreamFind({}, 9)->has_value());
}

TEST(SequenceOp, DecodesEachForm) {
    struct Case {
        Bytes code;
        uint32_t kind, value, address;
    };
    // 282 is 0x11A, the operand 0x1A with the opcode's lowest bit as bit 8. The four bytes after
    // 0x42 are read low byte first.
    const Case cases[] = {{{0x00}, 0},
                          {{0x10}, 1},
                          {{0x20}, 2},
                          {{0x25, 0x1A}, 3, 282},
                          {{0x29}, 4, 1},
                          {{0x2B, 77}, 4, 77},
                          {{0x32}, 6, 2},
                          {{0x3F, 200}, 9, 200},
                          {{0x42, 4, 3, 2, 1}, 10, 0x01020304, 0x30000308},
                          {{0xC1}, 11, 0x41}};
    for (const Case& c : cases) {
        // The extra byte shows that `raw` ends with the operation and does not take in what
        // follows.
        const Bytes followed = ByteWriter().bytes(c.code).u8(0xEE).take();
        const PelmoSequenceOp op = *scsPelmoDecodeSequenceOp(followed);
        EXPECT_EQ(std::tuple(static_cast<uint32_t>(op.kind), op.value, op.address, copyOf(op.raw)),
                  std::tuple(c.kind, c.value, c.address, c.code));
    }
    // The last three end before their operands are complete.
    for (const Bytes& bad : {Bytes{}, {0x26}, {0x01}, {0x24}, {0x2B}, {0x40, 1, 2, 3}}) {
        EXPECT_STATUS(PAL_STATUS_INVALID_PARAMETER, scsPelmoDecodeSequenceOp(bad));
    }
}

// Four main pixels and two auxiliary ones.
FlexParamRecord tinySensor(DecodingSelector selector) {
    // Positions count through the main columns and then the auxiliary ones: main 10 to 16 are 0 to
    // 3, auxiliary 10 and 11 are 4 and 5.
    static constexpr int16_t kMain[] = {10, 12, 14, 16};
    static constexpr int16_t kAuxiliary[] = {10, 11};
    return {.flexId = 1, .selector = selector, .main = {0, 1, kMain}, .auxiliary = {1, 1, kAuxiliary}};
}

std::vector<int> positionsOf(const IrLineLayout& layout) {
    std::vector<int> positions;
    for (const auto& entry : layout.entries) positions.push_back(entry.position);
    return positions;
}

TEST(LineLayout, FollowsASequenceProgram) {
    const auto build = [](const Bytes& program) {
        return irLayoutBuild(tinySensor(DecodingSelector::kSequenceProgram), {.view = program}, 4);
    };
    // Muted over column 99; main 16 down to 10 by twos, 10 again; no column; auxiliary 11, 10; the end.
    const auto layout =
        build({0xC0, 0x24, 99, 0x80, 0x24, 16, 0x3E, 0x2C, 0x25, 0xFF, 0x30, 0x81, 0x24, 11, 0x38, 0x20, 0x26});
    ASSERT_OK(layout);
    // The repeated column 10 adds no second entry. Column 99 matches no pixel but passes because
    // it is muted, unlike column 15 below.
    EXPECT_THAT(positionsOf(*layout), ElementsAre(3, 2, 1, 0, 5, 4));
    EXPECT_TRUE(layout->readsBackwards());
    EXPECT_EQ(layout->bitsPerPixel, 4u);

    EXPECT_STATUS(PAL_STATUS_INVALID_PARAMETER, build({0x80, 0x24, 16, 0x3E, 0x20}));  // no auxiliary row
    EXPECT_STATUS(PAL_STATUS_INVALID_PARAMETER, build({0x80, 0x24, 15}));              // no such column
    EXPECT_STATUS(PAL_STATUS_INVALID_PARAMETER, build({0x82}));                        // no such array
}

TEST(LineLayout, FollowsARegisterBlockWithMixedWidths) {
    Bytes block(1864);
    const auto entry = [](uint32_t width, uint32_t channel, uint32_t column) {
        return width << 26 | channel << 21 | column;
    };
    const uint32_t entries[] = {entry(8, 0, 77), entry(2, 3, 11), entry(0, 0, 10), entry(8, 0, 0x1FF), entry(6, 0, 12),
                                entry(4, 0, 10), entry(4, 0, 14), entry(8, 0, 16), entry(8, 3, 10)};
    for (size_t i = 0; i < std::size(entries); ++i) storeU32(block, 4 * i, entries[i]);
    storeU32(block, 4 * 374, 10 << 9 | 2);  // all but the first
    storeU32(block, 4 * 465, 1);

    const FlexParamRecord sensor = tinySensor(DecodingSelector::kRegisterBlock);
    const IrLineLayout layout = *irLayoutBuild(sensor, {block}, 8);
    // Zero stands for widths that differ between entries.
    EXPECT_EQ(layout.bitsPerPixel, 0u);
    Bytes line(14);
    // Bits are taken from the low end of each byte and moved to the top of the sample. The first
    // payload byte gives 11 to position 5 and 101010 to position 1, so column 0x1FF between them
    // uses up no bits. 0x5A then gives A to position 0 and 5 to position 2.
    ASSERT_TRUE(irDecodeLine(Bytes{1, 0xFE, 0, 0, 0, 0, 0, 0, 0b101010'11, 0x5A, 0x12, 0x34}, line, layout));
    EXPECT_THAT(Bytes(line.begin() + 8, line.end()), ElementsAre(0xA0, 0b10101000, 0x50, 0x12, 0x34, 0xC0));

    // 1408 bytes are 352 words, so word 374 is out of reach.
    EXPECT_STATUS(PAL_STATUS_INVALID_PARAMETER, irLayoutBuild(sensor, {slice(block, 0, 1408)}, 8));
    // The range now ends one entry earlier and loses the only one for auxiliary column 10.
    storeU32(block, 4 * 374, 9 << 9 | 2);
    EXPECT_STATUS(PAL_STATUS_INVALID_PARAMETER, irLayoutBuild(sensor, {block}, 8));
}

TEST(LineLayout, DecodesAtTheLinesOwnDepthAndStaysWithinBothBuffers) {
    const IrLineLayout layout{8, {{1, 8}, {0, 8}}};
    const auto decode = [&](const Bytes& payload, DecodeOptions options) {
        Bytes line(12, 0xEE);
        irDecodeLine(ByteWriter().u16(0xFE01).u32(0).u16(4).bytes(payload).take(), line, layout, options);
        return Bytes(line.begin() + 8, line.end());
    };
    // The header says 4 bits, which overrides the layout's 8. The low nibble goes to position 1
    // and the high one to position 0, then the following bytes are copied until the line is full.
    EXPECT_THAT(decode({0x5A, 1, 2, 3, 4}, {}), ElementsAre(0x50, 0xA0, 1, 2));
    // The compressed range maps a sample v to 64 + 8v: 5 gives 104 and 10 gives 144.
    EXPECT_THAT(decode({0x5A}, {.compressedRange = true}), ElementsAre(104, 144, 0xEE, 0xEE));
    // At 8 bits the payload covers only position 1, and position 0 becomes zero.
    EXPECT_THAT(decode({0x5A}, {.useLayoutDepth = true}), ElementsAre(0, 0x5A, 0xEE, 0xEE));

    // Eight header bytes leave room for one of the two pixels.
    Bytes tooSmall(9);
    EXPECT_FALSE(irDecodeLine(Bytes(20), tooSmall, layout));
}

class Baseline : public testing::Test {
protected:
    // Lines of flex 58 whose samples alternate around 100 by those amounts.
    bool compute(const std::vector<uint8_t>& deviations) {
        ByteWriter data;
        for (const uint8_t deviation : deviations) {
            // Eight header bytes and 264 samples make up the element size of 272.
            data.u16(0xFE01).fill(6);
            for (int i = 0; i < 132; ++i) data.u8(100 - deviation).u8(100 + deviation);
        }
        ScsDataBlock lines{
            .elementCount = static_cast<uint32_t>(deviations.size()), .elementSize = 272, .data = data.take()};
        // Only the result is reset. `limit` carries over, as the last test needs.
        derived = {};
        EXPECT_OK(irBaselineCompute(*irFlexParamsFind(58), SwipeRig(58).registers(), 8, lines, limit, derived));
        EXPECT_NE(lines.kind, ScsDataBlock::Kind::kUnchecked);
        EXPECT_EQ(lines.usable(), derived.usable());
        return derived.usable();
    }

    uint32_t limit = 0;
    ScsDataBlock derived;
};

TEST_F(Baseline, IsTheMeanOfTheQuietLines) {
    ASSERT_TRUE(compute({2, 60, 5, 11}));
    EXPECT_EQ(derived.elementCount, 272u);
    // The line with 60 is left out and the others average (2 + 5 + 11) / 3 = 6, hence 94 and 106
    // after the header's last two bytes.
    EXPECT_THAT(copyOf(slice(derived.data, 6, 4)), ElementsAre(0, 0, 94, 106));
    EXPECT_EQ(limit, 5u);
}

TEST_F(Baseline, IsRefusedUnderAFingerWithoutNoiseOrAboveTheKnownLevel) {
    // One loud line in four was tolerated above, but two are not.
    EXPECT_FALSE(compute({2, 60, 60, 5}));
    EXPECT_FALSE(compute({0, 0, 0, 0}));
    EXPECT_FALSE(compute({}));
    // From a known level of 8, noise of 11 is refused and leaves the limit alone, while 10 is
    // still accepted and raises it.
    limit = 8;
    EXPECT_FALSE(compute({11, 11, 11, 11}));
    EXPECT_EQ(limit, 8u);
    EXPECT_TRUE(compute({10, 10, 10, 10}));
    EXPECT_EQ(limit, 10u);
}

}  // namespace
}  // namespace ksr::test
