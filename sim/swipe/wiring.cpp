/*
 * Knows, for each flex id, which column is read when and which pixel it stands for, and encodes
 * that order in one of two forms for the host. The encoders take everything from the same Wiring
 * that the simulated lines are read out with, so description and data agree as long as a change is
 * made in the table.
 */
#include "sim/swipe/wiring.h"

#include <cstdlib>
#include <stdexcept>
#include <utility>

namespace ksr::sim {
namespace {

// First and last column of each stretch of neighbours, from pixel to pixel.
using Runs = std::vector<std::pair<int, int>>;

// Pixels count on from run to run: {211, 112}, {103, 4} puts pixels 0 to 99 on columns 211 to 112
// and pixels 100 to 199 on 103 to 4. A run with equal ends is one element.
std::vector<Wiring::Element> elementsOf(const Runs& runs, int firstPixel) {
    std::vector<Wiring::Element> elements;
    for (const auto& [from, to] : runs) {
        for (int i = 0; i <= std::abs(to - from); ++i)
            elements.push_back({from < to ? from + i : from - i, firstPixel++});
    }
    return elements;
}

// A Sorvix chip reads its main row in the order of its column numbers.
Wiring sorvix(const Runs& main, int auxiliaryAt, uint32_t mainId = 0, int auxiliaryPolarity = 1) {
    // `mainId` must be 0 or 1, as the auxiliary row gets the other array. Its two runs have 12 and
    // 52 elements, 64 in all.
    Wiring wiring{.main = {mainId, -1, elementsOf(main, 0)},
                  .auxiliary = {1 - mainId, auxiliaryPolarity, elementsOf({{11, 0}, {282, 231}}, auxiliaryAt)},
                  .differential = true};
    // Only the order changes, as each element keeps its pixel: for {241, 49}, column 49 is read
    // first but stays pixel 192.
    std::ranges::sort(wiring.main.elements, {}, &Wiring::Element::column);
    return wiring;
}

Wiring pelmo(const Runs& main, int auxiliaryAt, bool plainGrey) {
    return {.main = {0, 1, elementsOf(main, 0)},
            .auxiliary = {1, 1, elementsOf({{219, 282}}, auxiliaryAt)},
            .pelmo = true,
            .differential = !plainGrey,
            .mirrored = plainGrey};
}

// Writes each stretch of neighbouring columns as a start column and a repeated step. Columns 211
// down to 112 become 24 D3 3B 62: set 211, then step down 99 times, stored less one.
void writeRowOps(ByteWriter& program, const Wiring::Row& row) {
    constexpr uint8_t kSelectArray = 0x80;
    constexpr uint16_t kSetColumn = 0x2400;
    constexpr uint8_t kStepUp = 0x33;
    constexpr uint8_t kStepDown = 0x3B;

    program.u8(static_cast<uint8_t>(kSelectArray | row.arrayId));
    const auto stepAt = [&](size_t i) { return row.elements[i].column - row.elements[i - 1].column; };
    for (size_t first = 0, end = 1; first < row.elements.size(); first = end++) {
        while (end < row.elements.size() && std::abs(stepAt(end)) == 1) ++end;
        program.u16be(static_cast<uint16_t>(kSetColumn | row.elements[first].column));
        const size_t steps = end - first - 1;
        // The first step gives the direction for the whole stretch, so a stretch must not turn
        // back. A lone column needs no step.
        if (steps > 0) program.u8(stepAt(first + 1) > 0 ? kStepUp : kStepDown).u8(static_cast<uint8_t>(steps - 1));
    }
}

}  // namespace

Wiring wiringOf(uint32_t flexId) {
    switch (flexId) {
        case 14:
        case 19:
        case 58:
        case 92: return sorvix({{26, 225}}, 68);
        case 26:
        case 55: return sorvix({{26, 225}}, 69);
        case 59:
        case 93: return sorvix({{26, 185}}, 48);
        case 72: return sorvix({{26, 225}}, 69, 1, -1);
        case 98: return sorvix({{241, 49}}, 136, 1, -1);
        // Pixels 0 to 5 lie on lone columns, and 64 to 201 carry pixels 6 to 143.
        case 32: return sorvix({{20, 20}, {10, 10}, {19, 19}, {22, 22}, {12, 12}, {56, 56}, {64, 201}}, 36, 1);
        case 128: return pelmo({{211, 112}, {103, 4}}, 66, true);
        case 137: return pelmo({{211, 112}, {103, 4}}, 66, false);
        case 131: return pelmo({{191, 112}, {103, 24}}, 48, false);
        default: throw std::invalid_argument("no sensor has this flex id");
    }
}

// From word 0, a u32 for each element in the order read: the bits a pixel, the row's channel and the column. Word 374
// holds the number of entries and one, from bit 9. From word 417 each row's channel has 16 words; the first is its
// array.
Bytes sorvixRegisterBlock(const Wiring& wiring, uint32_t bitDepth) {
    constexpr size_t kBlockSize = 2400;
    constexpr size_t kRangeAt = 374 * 4;
    constexpr size_t kChannelsAt = 417 * 4;
    constexpr size_t kChannelSize = 16 * 4;
    constexpr unsigned kBitDepthShift = 26;
    constexpr unsigned kChannelShift = 21;
    constexpr unsigned kRangeShift = 9;

    Bytes block(kBlockSize);
    uint32_t entries = 0;
    uint32_t channel = 0;
    for (const Wiring::Row* row : {&wiring.main, &wiring.auxiliary}) {
        for (const Wiring::Element& element : row->elements) {
            const auto column = static_cast<uint32_t>(element.column);
            // 8 bits, channel 0 and column 26 give 0x2000001A.
            storeU32(block, 4 * entries++, bitDepth << kBitDepthShift | channel << kChannelShift | column);
        }
        storeU32(block, kChannelsAt + kChannelSize * channel++, row->arrayId);
    }
    // 264 entries give 265 << 9 | 1 = 0x21201.
    storeU32(block, kRangeAt, (entries + 1) << kRangeShift | 1);
    return block;
}

Bytes pelmoSequenceProgram(const Wiring& wiring) {
    constexpr uint8_t kEnd = 0x20;

    ByteWriter program;
    writeRowOps(program, wiring.main);
    writeRowOps(program, wiring.auxiliary);
    // Adds one to four bytes, so an end mark follows even a program that already fills its words.
    return program.fill(4 - program.size() % 4, kEnd).take();
}

}  // namespace ksr::sim
