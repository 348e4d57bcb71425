// The capture file format, byte by byte.
#include <gmock/gmock.h>

#include "core/bitmap.h"
#include "fcl/records.h"
#include "fcl/utility.h"
#include "ids/capture_file.h"
#include "ids/raw_dump.h"
#include "tests/support/status.h"

namespace ksr::test {
namespace {

using Kind = FclItemKind;

Bytes rawRecord(uint32_t type, const Bytes& payload, uint32_t count = 1) {
    return ByteWriter().u32(12 + static_cast<uint32_t>(payload.size())).u32(type).u32(count).bytes(payload).take();
}

Bytes joined(std::initializer_list<Bytes> parts) {
    ByteWriter out;
    for (const Bytes& part : parts) out.bytes(part);
    return out.take();
}

TEST(CaptureFileWriter, GrowsItsDataInPlaceAndSaysWhatTheFileIs) {
    CaptureFileWriter writer = *fclFileCreateA("scan");
    EXPECT_STATUS(220, fclDataAppend(writer, Bytes(1), false));
    ASSERT_OK(fclItemWrite(writer, {Kind::SensorData, FclSensorData{288, 8}}));
    ASSERT_OK(fclItemWrite(writer, {Kind::StoredLength, 0u}));
    ASSERT_OK(fclDataAppend(writer, Bytes(288, 1), false));
    ASSERT_OK(fclDataAppend(writer, Bytes(576, 2), true));
    ASSERT_OK(fclDataInsertFront(writer, Bytes(100, 3)));
    EXPECT_STATUS(17, fclDataInsertFront(writer, Bytes(1), 965));
    ASSERT_OK(fclFileClose(std::move(writer)));

    const Bytes data = ByteWriter().u32(0).u16(3).u16(288).u16(8).fill(100, 3).fill(288, 1).fill(576, 2).take();
    const Bytes identification = ByteWriter().text("QCF File from Kestrune Sensors, Inc.").u8(0).take();
    EXPECT_EQ(*palFileReadAll("scan.qcf"),
              joined({rawRecord(8, data), rawRecord(35, {100, 0, 0, 0}), rawRecord(2, identification)}));
}

TEST(CaptureFileWriter, RefusesWhatAnItemCannotHold) {
    EXPECT_STATUS(207, fclFileCreateA("no/such/folder"));
    CaptureFileWriter writer = *fclFileCreateA("scan.qcf.bak");
    for (const FclItem& item : {FclItem{Kind::GetPrintParams, Bytes()}, FclItem{Kind::RegisterBlock, Bytes(5)},
                                FclItem{Kind::SensorData, FclSensorData()}, FclItem{Kind::Timing, 7u},
                                FclItem{Kind::PreparedBlock, FclRows{2, 2, Bytes(3)}}, FclItem{Kind{29}, 7u}}) {
        EXPECT_STATUS(17, fclItemWrite(writer, item)) << static_cast<int>(item.kind);
    }
    ASSERT_OK(fclItemWrite(writer, {Kind::PreparedBlock, FclRows{1, 2, {7, 8}}}));
    ASSERT_OK(fclItemWrite(writer, {Kind::GetPrintParams, Bytes{9}}));
    ASSERT_OK(fclFileClose(std::move(writer)));
    EXPECT_EQ(*palFileReadAll("scan.qcf.bak"), joined({rawRecord(13, {2, 0, 1, 0, 7, 8}), rawRecord(10, {9})}));
}

TEST(CaptureFileReader, JoinsAPairInEitherOrderAcrossOtherRecords) {
    Bytes sensor(44);
    for (uint8_t at = 0; at < sensor.size(); ++at) sensor[at] = at;
    const Bytes rest = ByteWriter().u8(0xAA).u16(0xBBCC).fill(13).take();
    CaptureFileReader reader(joined({rawRecord(29, rest), rawRecord(99, {1, 2}, 5), rawRecord(7, sensor)}));

    for (int pass = 0; pass < 2; ++pass, reader.rewind()) {
        const FclItem item = *reader.next();
        const FclSensor& read = std::get<FclSensor>(item.value);
        EXPECT_EQ(read.flexId, 0x07060504u);
        EXPECT_EQ(read.version.major, 28);
        EXPECT_EQ(read.version.patchLevel, 34);
        EXPECT_EQ(read.version.flags, 35);
        EXPECT_EQ(read.version.identity[0], 36);
        EXPECT_EQ(read.version.word32, 0xBBCC);
        EXPECT_THAT(*fclItemEncode(item), testing::ElementsAre(FclRecord{7, 1, sensor}, FclRecord{29, 1, rest}));

        EXPECT_THAT(*fclItemEncode(*reader.next()), testing::ElementsAre(FclRecord{99, 5, {1, 2}}));
        EXPECT_TRUE(reader.atEnd());
        EXPECT_STATUS(3, reader.next());
    }
}

TEST(CaptureFileReader, BelievesNoLengthAndTakesNoDamageForTheEnd) {
    const Bytes sound = rawRecord(20, Bytes(4));
    const Bytes hugeRows{0xFF, 0xFF, 0xFF, 0xFF, 0};
    const std::pair<uint32_t, Bytes> cases[] = {
        {0, {}},
        {0, rawRecord(7, {1})},
        {0, rawRecord(22, {1, 0, 1, 0, 7})},
        {0, rawRecord(21, Bytes(33))},
        {220, Bytes(11, 12)},
        {220, ByteWriter().u32(11).fill(8).take()},
        {219, ByteWriter().u32(0xFFFFFFFF).fill(9).take()},
        {3, rawRecord(8, Bytes(9))},
        {3, rawRecord(34, Bytes(3))},
        {3, rawRecord(12, Bytes(9))},
        {3, rawRecord(13, hugeRows)},
        {3, rawRecord(30, ByteWriter().fill(167).u32(0xFFFFFFFF).fill(4).take())},
        {3, joined({rawRecord(26, Bytes(16)), rawRecord(27, Bytes(8), 0x20000001)})},
        {3, joined({rawRecord(7, Bytes(44)), rawRecord(29, Bytes(15))})},
        {2, rawRecord(29, Bytes(16))},
        {2, rawRecord(21, Bytes(30))},
        {220, rawRecord(23, Bytes(4))},
        {220, joined({rawRecord(25, Bytes(4)), rawRecord(24, hugeRows)})},
        {220, rawRecord(27, Bytes(8))},
    };
    for (const auto& [expected, tail] : cases) {
        EXPECT_STATUS(expected, fclFileLoad(CaptureFileReader(joined({sound, tail})))) << palToHex(tail);
    }
    EXPECT_STATUS(3, fclFileLoad(CaptureFileReader({})));
    EXPECT_STATUS(207, fclFileLoadA("absent"));
}

TEST(RecordedCapture, TakesWhatAFileHasAndRefusesWhatCannotBeReplayed) {
    const auto read = [](std::initializer_list<Bytes> records) {
        return idsFileReadCaptureHeader(*fclFileLoad(CaptureFileReader(joined(records))));
    };
    const RecordedCapture bare =
        *read({rawRecord(26, Bytes(16)), rawRecord(27, ByteWriter().u32(0).u32(0x03521102).take())});
    EXPECT_EQ(bare.swipeDirection, 2u);
    EXPECT_EQ(bare.info.baselineVariance, 20u);
    EXPECT_EQ((*bare.info.calibration)[CalGroup::CommDet]->chosen[CalValue::Cf2], 5);
    EXPECT_STATUS(40, idsFileReplayImage(bare));

    EXPECT_STATUS(220, read({rawRecord(8, Bytes(14)), rawRecord(35, {5, 0, 0, 0})}));
    EXPECT_STATUS(5, read({rawRecord(33, {1, 0, 1, 0, 0})}));
}

TEST(RawDump, IsABitmapWithPaddedRowsFromEitherMedium) {
    for (const auto medium : {RawDump::Medium::File, RawDump::Medium::Memory}) {
        RawDump dump = *RawDump::open("raw.bmp", 3, medium);
        ASSERT_OK(dump.append(Bytes{7, 8, 9}));
        ASSERT_OK(dump.prepend(Bytes{1, 2, 3, 4, 5, 6}));
        ASSERT_OK(dump.close());
        const Bytes bitmap = *palFileReadAll("raw.bmp");
        EXPECT_EQ(loadU32(bitmap, 2), bitmap.size());
        EXPECT_EQ(loadU32(bitmap, 22), 3u);
        EXPECT_EQ(palToHex(ByteView(bitmap).subspan(1078)), "010203000405060007080900");
        ASSERT_TRUE(palFileRemove("raw.bmp"));

        ASSERT_OK(RawDump::open("raw.bmp", 3, medium)->close());
        EXPECT_STATUS(207, palFileReadAll("raw.bmp"));
    }
    EXPECT_STATUS(2, RawDump::open("raw.bmp", 3, RawDump::Medium::Memory)->append(Bytes(1920003)));
}

}  // namespace
}  // namespace ksr::test
