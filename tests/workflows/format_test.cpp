// The layouts that the workflows store, against bytes written out by hand.
#include "dss/packing/packed_record.h"
#include "ksr/workflows/payload.h"
#include "tests/support/status.h"

namespace ksr::test {
namespace {

// The finger, 6, is at offset 3, and the lengths 2 and 3 stand low byte first, right before "pl"
// and "tpl".
const Bytes kPlainRecord = {1, 1, 0, 6, 2, 0, 0, 0, 'p', 'l', 3, 0, 0, 0, 't', 'p', 'l', 4, 0, 2, 0, 0x80, 0, 0, 0};

TEST(PackedRecord, HasItsLayout) {
    const SecretBytes written = ksrPackedRecordWrite(
        {.finger = 6, .payloadLength = 2, .payloadBytes = viewOf("pl"), .templatePart = viewOf("tpl")});
    EXPECT_EQ(copyOf(written), kPlainRecord);

    // In secure-data mode the payload has a length and no bytes. An entry of an unknown type comes first.
    const Bytes sealed = {1, 1, 1, 6, 9, 0, 0, 0, 1, 0, 0, 0, 't', 4, 0, 7, 0, 0x80, 0, 0, 0, 4, 0, 2, 0, 0, 0, 0, 0};
    // The caller states the mode. Read without it, as at the end of this test, the same bytes are
    // refused.
    const Result<PackedTemplateRecord> read = ksrPackedRecordRead(sealed, true);
    ASSERT_OK(read);
    EXPECT_EQ(textOf(read->templatePart), "t");
    EXPECT_EQ(textOf(*ksrPackedRecordGetData(sealed)), "t");
    EXPECT_TRUE(read->isProtected && read->hasFeatures);
    EXPECT_STATUS(54, ksrPackedRecordRead(sealed, false));
}

TEST(PackedRecord, RefusesWhatDoesNotFit) {
    // The whole record has 25 bytes; the first 12 end inside the template's length, at offsets 10
    // to 13.
    EXPECT_STATUS(17, ksrPackedRecordRead(ByteView(kPlainRecord).first(12), false));
    // The lengths are pushed just past the end: a payload of 18 from offset 8, or a template of 12
    // from offset 14, would reach 26 of 25 bytes.
    const std::pair<size_t, uint8_t> changes[] = {{0, 2}, {2, 2}, {4, 18}, {7, 0xFF}, {10, 0}, {10, 12}, {13, 0xFF}};
    for (const auto& [offset, value] : changes) {
        Bytes damaged = kPlainRecord;
        damaged[offset] = value;
        EXPECT_STATUS(54, ksrPackedRecordRead(damaged, false)) << offset;
    }
}

TEST(Payload, IsSearchedWithinItsBounds) {
    const Bytes payload = {5, 0, 0, 0, 1, 0, 0, 0, 'a', 6, 0, 0, 0, 2, 0, 0, 0, 'b', 'c'};
    EXPECT_EQ(copyOf(ksrExPayloadSerialize({{5, {'a'}}, {6, {'b', 'c'}}})), payload);
    // Key 6 is reached by stepping over the first entry, 8 bytes of head and 1 of data, to offset
    // 9.
    EXPECT_EQ(textOf(ksrExPayloadFind(6, payload)->data), "bc");
    // Each cut, from 0 to 18 bytes, loses part of the last entry. At 9 the rest is still well
    // formed, and the answer is the same status.
    for (size_t length = 0; length < payload.size(); ++length) {
        for (const uint32_t key : {0, 6}) EXPECT_STATUS(371, ksrExPayloadFind(key, ByteView(payload).first(length)));
    }
}

}  // namespace
}  // namespace ksr::test
