/*
 * Drives a simulated SPI flash chip with raw command bytes and checks what comes back or what its
 * memory then holds. An exchange returns as many bytes as were sent, so data follow the 0xFF that
 * is clocked in with the opcode. Commands that alter the memory mostly go through change, which
 * sets the write latch, sends the command and polls busy.
 */
#include "sim/flash/flash_chip.h"

#include <gtest/gtest.h>

namespace ksr::sim {
namespace {

const Bytes kWriteEnable = {0x06};

bool busy(FlashChip& chip) { return chip.exchange(Bytes{0x05, 0})[1] & 1; }

// The latch has to be set anew for each command. The powered check ends the wait when a power cut
// falls within the command.
void change(FlashChip& chip, const Bytes& command) {
    chip.exchange(kWriteEnable);
    chip.exchange(command);
    while (chip.powered() && busy(chip)) continue;
}

TEST(FlashChip, PartsIdentifyThemselves) {
    const Bytes jedec = {0x9F, 0, 0, 0};
    const Bytes legacy = {0xAB, 0, 0, 0, 0};
    EXPECT_EQ(FlashChip(kW25Q80B).exchange(jedec), (Bytes{0xFF, 0xEF, 0x40, 0x14}));
    EXPECT_EQ(FlashChip(kLegacyM25P80).exchange(jedec), Bytes(4, 0xFF));
    EXPECT_EQ(FlashChip(kLegacyM25P80).exchange(legacy)[4], 0x13);
    EXPECT_EQ(FlashChip(kNoFlash).exchange(legacy), Bytes(5, 0xFF));
}

TEST(FlashChip, ProgrammingOnlyClearsBitsAndWrapsWithinItsPage) {
    FlashChip chip(kM25P40);
    change(chip, {0x02, 0x01, 0x02, 0xFF, 0xF0, 0x12});
    // 0x3C lands on 0xF0 and leaves 0xF0 & 0x3C = 0x30. The 0x12 sent before ran past 0x0102FF and
    // wrapped to 0x010200, not to 0x010300.
    change(chip, {0x02, 0x01, 0x02, 0xFF, 0x3C});
    EXPECT_EQ(chip.exchange(Bytes{0x03, 0x01, 0x02, 0xFF, 0, 0}), (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0x30, 0xFF}));
    EXPECT_EQ(chip.exchange(Bytes{0x0B, 0x01, 0x02, 0x00, 0, 0}).back(), 0x12);
}

TEST(FlashChip, EachChangeNeedsTheLatchAndAnIdleChip) {
    FlashChip chip(kM25P40);
    chip.exchange(Bytes{0x02, 0, 0, 0, 0x00});  // no latch
    chip.exchange(kWriteEnable);
    chip.exchange(Bytes{0x02, 0, 0, 1, 0x11});
    chip.exchange(kWriteEnable);  // busy
    EXPECT_TRUE(busy(chip));
    EXPECT_FALSE(busy(chip));
    // Refused: the program at 1 used up the latch, and the enable sent while busy did not set it
    // again.
    chip.exchange(Bytes{0x02, 0, 0, 2, 0x22});
    EXPECT_EQ(chip.peek(0, 3), (Bytes{0xFF, 0x11, 0xFF}));
}

TEST(FlashChip, ErasesReachTheirUnitAndNoFurther) {
    const struct {
        FlashPart part;
        Bytes command;
        size_t first, count;
    } cases[] = {
        {kW25X40A, {0x20, 0x01, 0x23, 0x45}, 0x12000, 0x1000},
        {kM25P40, {0x20, 0x01, 0x23, 0x45}, 0, 0},
        {kM25P40, {0xD8, 0x01, 0x23, 0x45}, 0x10000, 0x10000},
        {kM25P40, {0xC7}, 0, 0x80000},
    };
    for (const auto& [part, command, first, count] : cases) {
        FlashChip chip(part);
        // Starts as zeros, so that erased bytes, which read 0xFF, stand out.
        Bytes expected(part.size);
        chip.poke(0, expected);
        change(chip, command);
        storeBytes(expected, first, Bytes(count, 0xFF));
        EXPECT_TRUE(chip.peek(0, part.size) == expected) << "opcode " << int{command[0]};
    }
}

TEST(FlashChip, PowerCutTearsOneOperationAndStopsTheRest) {
    FlashChip chip(kM25P40);
    chip.cutPowerAt(2);
    for (const uint8_t at : Bytes{0, 2, 4}) change(chip, {0x02, 0, 0, at, 0xAA, 0xBB});
    EXPECT_FALSE(chip.powered());
    chip.powerOn();
    // 0xCC reads back whole at 5 because the third program did nothing; over its 0xBB the byte
    // would be 0x88.
    change(chip, {0x02, 0, 0, 5, 0xCC});
    EXPECT_EQ(chip.peek(0, 6), (Bytes{0xAA, 0xBB, 0xAA, 0xFF, 0xFF, 0xCC}));
}

}  // namespace
}  // namespace ksr::sim
