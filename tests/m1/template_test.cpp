#include <gtest/gtest.h>

#include "mss/matchers/ksrm1/map_codec.h"
#include "mss/matchers/ksrm1/template_codec.h"
#include "sim/fingers/random.h"

namespace ksr::m1 {
namespace {

constexpr uint8_t X = kNoOrientation;

Image mapOf(int columns, const Bytes& cells) {
    Image map(columns, static_cast<int>(cells.size()) / columns);
    std::ranges::copy(cells, map.row(0));
    return map;
}

// Stretches of gaps, repeats, drifts and jumps, so that every code occurs at every length.
Image randomMap(sim::Random& random, int columns, int rows) {
    Bytes cells;
    while (std::ssize(cells) < columns * rows) {
        const uint32_t kind = random.below(5);
        int value = static_cast<int>(random.below(kHalfTurn));
        for (uint32_t length = random.below(1 << random.below(9)); length > 0; --length) {
            if (kind >= 3) value = asOrientation(value + static_cast<int>(random.below(kind == 3 ? 16 : 120)) - 8);
            cells.push_back(kind == 0 ? X : kind == 1 ? kFlat : static_cast<uint8_t>(value));
        }
    }
    cells.resize(columns * rows);
    return mapOf(columns, cells);
}

const M1FeatureRecord kRecord{.quality = 0x7B,
                              .minutiae = {{{5, 30}, 239, 17}, {{2052, 21}, 1, kNoQuality}},
                              .singularPoints = {{{6, 20}, 60, kDelta}},
                              .map = mapOf(2, {10, X})};
// clang-format off
const Bytes kRecordBytes{0x07, 0x7B, 0x14, 0x58, 0x80,  // flags, quality, origin (5, 20)
                         2, 0, 0xEF, 0x28, 0x00, 0x00, 17, 0x01, 0x04, 0xE0, 0xFF, 255,
                         1, 0x3C, 0x03, 0x20, 0x00,
                         1, 0, 10, 0xE0};
// clang-format on

TEST(Template, HasItsLayoutAndIgnoresPadding) {
    EXPECT_EQ(m1WriteTemplate(kRecord, {}), kRecordBytes);
    EXPECT_EQ(m1ReadTemplate(ByteWriter().bytes(kRecordBytes).padTo(1024).take()), kRecord);
    EXPECT_EQ(m1WriteTemplate({}, {}).size(), 7u);
}

TEST(Template, LeavesOutWhatIsSwitchedOffOrOutOfRange) {
    M1FeatureRecord record = kRecord;
    record.minutiae.insert(record.minutiae.begin(), {{2053, 21}, 0, 0});
    record.singularPoints.push_back({{9, 40}, 3, kCore});
    const WriterParameters parameters{.mostMinutiae = 1, .writeQualities = 0, .writeCoresOnly = 1, .writeMap = 0};
    const M1FeatureRecord expected{0x7B, {{{5, 30}, 239}}, {{{9, 40}, 3, kCore}}};
    EXPECT_EQ(m1ReadTemplate(m1WriteTemplate(record, parameters)), expected);
}

TEST(Template, MapCodes) {
    const struct {
        Image map;
        Bytes codes;
    } cases[] = {
        {mapOf(3, {10, 10, 10}), {10, 0x81}},
        {mapOf(5, {10, 12, 11, 11, 9}), {10, 0xA1, 0xA7, 0x86}},
        {mapOf(5, {118, 2, 3, 119, 0}), {118, 0xA1, 0xC9, 0x49}},
        {mapOf(7, {X, X, X, 5, X, 120, 200}), {0xC2, 5, 126, 120, 127}},
        {mapOf(1, {X, 7, X, X, X, 8, X, X}), {0xC0, 7, 0xE2, 8, 0xE0}},
    };
    for (const auto& [map, codes] : cases) {
        EXPECT_EQ(m1EncodeOrientationMap(map),
                  ByteWriter().u8(map.width() - 1).u8(map.height() - 1).bytes(codes).take());
    }
}

TEST(Template, EveryMapComesBack) {
    sim::Random random(1);
    for (int round = 0; round < 200; ++round) {
        const int columns = 1 + static_cast<int>(random.below(round % 2 == 0 ? 4 : kLargestMapSide));
        const Image map = randomMap(random, columns, 1 + static_cast<int>(random.below(kLargestMapSide)));
        const Bytes codes = m1EncodeOrientationMap(map);
        ByteReader in(codes);
        EXPECT_EQ(m1DecodeOrientationMap(in), map) << round;
        EXPECT_TRUE(in.ok() && in.atEnd()) << round;
    }
}

TEST(Template, TheLargestRecordLosesOnlyTheBottomOfItsMap) {
    M1FeatureRecord record{.minutiae = std::vector<Minutia>(kMostMinutiae, {{1, 2}, 3, 4}),
                           .singularPoints = M1SingularPointList(kMostSingularPoints),
                           .map = Image(kLargestMapSide, kLargestMapSide)};
    forEachPoint(record.map, 0, [&](Point at) { record.map[at] = at.x % 2 * 40; });  // a byte a cell

    const Bytes bytes = m1WriteTemplate(record, {});
    EXPECT_LE(bytes.size(), kLongestTemplate);
    constexpr int kRowsThatFit = (10000 - 7 - 5 * 1024 - 1 - 4 * 64 - 3) / 128;
    std::fill(record.map.row(kRowsThatFit), record.map.row(kLargestMapSide), X);
    EXPECT_EQ(m1ReadTemplate(bytes), record);
}

TEST(Template, MalformedBytesAreRefused) {
    for (size_t length = 0; length < kRecordBytes.size(); ++length) {
        EXPECT_FALSE(m1ReadTemplate(ByteView(kRecordBytes).first(length))) << length;
    }
    const struct {
        const char* fault;
        size_t offset;
        Bytes bytes;
    } cases[] = {
        {"an unknown flag", 0, {0x0F}},
        {"1025 minutiae", 5, {1, 4}},
        {"direction 240", 7, {240}},
        {"65 singular points", 17, {65}},
        {"129 columns", 22, {128}},
        {"a repeat beyond the row", 25, {0x81}},
        {"deltas beyond the row", 25, {0xA0, 0x88}},
        {"deltas from no orientation", 24, {0xA0, 0x88}},
        {"a gap beyond the row", 25, {0xC1}},
        {"empty rows beyond the map", 25, {0xE1}},
    };
    for (const auto& [fault, offset, bytes] : cases) {
        Bytes damaged = ByteWriter().bytes(kRecordBytes).padTo(kLongestTemplate).take();
        storeBytes(damaged, offset, bytes);
        EXPECT_FALSE(m1ReadTemplate(damaged)) << fault;
    }
}

}  // namespace
}  // namespace ksr::m1
