#include "flex/flex_params.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <stdexcept>

namespace ksr {
namespace {

// Neighbouring columns, upwards or downwards, both ends included.
struct Run {
    int from;
    int to;
};

template <size_t N>
consteval std::array<int16_t, N> columnsOf(std::initializer_list<Run> runs) {
    std::array<int16_t, N> columns{};
    size_t count = 0;
    for (const auto [from, to] : runs) {
        const int step = from <= to ? 1 : -1;
        for (int column = from; column != to + step; column += step) columns.at(count++) = static_cast<int16_t>(column);
    }
    if (count != N) throw std::length_error("the runs do not fill the table");
    return columns;
}

// None of these tables has been checked against a physical sensor. A sensor that is wired otherwise gets no layout.
constexpr auto kMain200 = columnsOf<200>({{26, 225}});
constexpr auto kMain160 = columnsOf<160>({{26, 185}});
constexpr auto kMain193 = columnsOf<193>({{241, 49}});
constexpr auto kMain144 =
    columnsOf<144>({{20, 20}, {10, 10}, {19, 19}, {22, 22}, {12, 12}, {56, 56}, {64, 64}, {65, 201}});
constexpr auto kPelmoMain200 = columnsOf<200>({{211, 112}, {103, 4}});
constexpr auto kPelmoMain160 = columnsOf<160>({{191, 112}, {103, 24}});
constexpr auto kAuxiliary = columnsOf<64>({{11, 0}, {282, 231}});
constexpr auto kPelmoAuxiliary = columnsOf<64>({{219, 282}});

constexpr uint8_t kSegments72[] = {42, 178, 188, 192, 195};
constexpr uint8_t kSegments32[] = {11, 17, 122, 130};

constexpr ColumnRange kPelmoFixes[] = {{198, 199}};
constexpr ColumnRange kFixes72[] = {{43, 43}, {190, 190}, {186, 186}, {42, 42}, {45, 45}, {49, 49}, {61, 61}};
constexpr ColumnRange kFixes32[] = {{16, 16}, {35, 35}, {124, 124}, {129, 129}};

constexpr auto kBlock = DecodingSelector::kRegisterBlock;
constexpr auto kProgram = DecodingSelector::kSequenceProgram;

constexpr FlexParamRecord kRecords[] = {
    // id, reference, line size, row pitch, dpi, woe, selector, main row, auxiliary row, segments, fixes
    {14, 68, 288, 50, 508, 1, kBlock, {0, 1, kMain200}, {1, 0, kAuxiliary}},
    {58, 68, 272, 50, 508, 2, kBlock, {0, 1, kMain200}, {1, 0, kAuxiliary}},
    {92, 68, 208, 50, 508, 1, kBlock, {0, 1, kMain200}, {1, 0, kAuxiliary}},
    {59, 48, 240, 50, 508, 2, kBlock, {0, 1, kMain160}, {1, 0, kAuxiliary}},
    {19, 68, 272, 50, 508, 2, kBlock, {0, 1, kMain200}, {1, 0, kAuxiliary}},
    {98, 136, 265, 50, 508, 2, kBlock, {1, 1, kMain193}, {0, 1, kAuxiliary}},
    {128, 66, 288, 50, 508, 1, kProgram, {0, 0, kPelmoMain200}, {1, 0, kPelmoAuxiliary}, {}, {kPelmoFixes}},
    {137, 66, 288, 50, 508, 1, kProgram, {0, 0, kPelmoMain200}, {1, 0, kPelmoAuxiliary}, {}, {kPelmoFixes}},
    {93, 48, 240, 50, 508, 2, kBlock, {0, 1, kMain160}, {1, 0, kAuxiliary}},
    {72, 69, 288, 50, 508, 2, kBlock, {1, 1, kMain200}, {0, 1, kAuxiliary}, kSegments72, {kFixes72}},
    {55, 69, 288, 70, 333, 0, kBlock, {0, 1, kMain200}, {1, 0, kAuxiliary}},
    {26, 69, 288, 70, 333, 0, kBlock, {0, 1, kMain200}, {1, 0, kAuxiliary}},
    {32, 36, 216, 70, 333, 0, kBlock, {1, 1, kMain144}, {0, 0, kAuxiliary}, kSegments32, {kFixes32}},
    {131, 48, 248, 50, 508, 1, kProgram, {0, 0, kPelmoMain160}, {1, 0, kPelmoAuxiliary}},
};

}  // namespace

std::optional<size_t> SensorArray::pixelOf(int column) const {
    const auto found = std::ranges::find(columns, column);
    if (found == columns.end()) return std::nullopt;
    return found - columns.begin();
}

const FlexParamRecord* irFlexParamsFind(uint32_t flexId) {
    const auto found = std::ranges::find(kRecords, flexId, &FlexParamRecord::flexId);
    return found == std::end(kRecords) ? nullptr : found;
}

std::span<const FlexParamRecord> irFlexParamsAll() { return kRecords; }

}  // namespace ksr
