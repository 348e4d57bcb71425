#include "dss/packing/packed_record.h"

#include "dss/database.h"
#include "pal/crypto/aes.h"

namespace ksr {
namespace {

constexpr uint8_t kPackedVersion = 1;
constexpr size_t kProtectionOffset = 2;
constexpr size_t kFingerOffset = 3;
constexpr size_t kHeadSize = 8;
constexpr size_t kEmptyRecordSize = 12;

constexpr uint16_t kFillerEntry = 0;
constexpr uint16_t kFlagsEntry = 2;
constexpr uint32_t kNoFeaturesFlag = 0x80;

PalStatus checkHead(ByteView bytes) {
    if (bytes.size() <= kEmptyRecordSize) return palFail(PAL_STATUS_FAILED);
    return bytes[0] == kPackedVersion ? PAL_STATUS_SUCCESS : palFail(KSR_STATUS_BAD_PACKED_TEMPLATE);
}

uint64_t payloadBytesIn(const PackedTemplateRecord& record, bool secureDataMode) {
    const uint64_t length = record.payloadLength;
    if (!record.isProtected) return length;
    return secureDataMode ? 0 : (length + kAesBlockSize - 1) / kAesBlockSize * kAesBlockSize;
}

// An entry that is cut off ends the trailer.
bool trailerHasFeatures(ByteReader trailer) {
    bool hasFeatures = false;
    while (!trailer.atEnd()) {
        const uint16_t length = trailer.u16();
        const uint16_t type = trailer.u16();
        ByteReader entry(trailer.bytes(length));
        const uint32_t flags = entry.u32();
        if (type == kFlagsEntry && entry.ok()) hasFeatures = (flags & kNoFeaturesFlag) == 0;
    }
    return hasFeatures;
}

}  // namespace

SecretBytes ksrPackedRecordWrite(const PackedTemplateRecord& record) {
    SecretWriter out;
    out.u8(kPackedVersion).u8(1).u8(record.isProtected).u8(record.finger);
    out.u32(record.payloadLength).bytes(record.payloadBytes);
    out.u32(static_cast<uint32_t>(record.templatePart.size())).bytes(record.templatePart);
    out.u16(sizeof(uint32_t)).u16(kFlagsEntry).u32(record.hasFeatures ? 0 : kNoFeaturesFlag);
    if (sizeof(DssTemplateForm) + out.size() == kDssBareTemplateSize) out.u16(0).u16(kFillerEntry);
    return out.take();
}

Result<PackedTemplateRecord> ksrPackedRecordRead(ByteView bytes, bool secureDataMode) {
    if (bytes.size() <= kEmptyRecordSize) return palFail(PAL_STATUS_INVALID_PARAMETER);
    PackedTemplateRecord record;
    PAL_TRY_ASSIGN(record.isProtected, ksrPackedTemplateIsProtected(bytes));

    ByteReader in(bytes);
    record.finger = in.seek(kFingerOffset).u8();
    record.payloadLength = in.u32();
    const uint64_t payloadBytes = payloadBytesIn(record, secureDataMode);
    if (payloadBytes > in.remaining()) return palFail(KSR_STATUS_BAD_PACKED_TEMPLATE);
    record.payloadBytes = in.bytes(static_cast<size_t>(payloadBytes));
    record.templatePart = in.bytes(in.u32());
    if (record.templatePart.empty()) return palFail(KSR_STATUS_BAD_PACKED_TEMPLATE);
    record.hasFeatures = trailerHasFeatures(in);
    return record;
}

Result<uint8_t> ksrPackedTemplateGetFinger(ByteView bytes) {
    PAL_TRY(checkHead(bytes));
    return bytes[kFingerOffset];
}

Result<bool> ksrPackedTemplateIsProtected(ByteView bytes) {
    PAL_TRY(checkHead(bytes));
    if (bytes[kProtectionOffset] > 1) return palFail(KSR_STATUS_BAD_PACKED_TEMPLATE);
    return bytes[kProtectionOffset] == 1;
}

Result<ByteView> ksrPackedRecordGetData(ByteView bytes) {
    PAL_TRY(checkHead(bytes));
    ByteReader in(bytes.subspan(kHeadSize));
    const ByteView data = in.bytes(in.u32());
    if (!in.ok()) return palFail(KSR_STATUS_BAD_PACKED_TEMPLATE);
    return data;
}

}  // namespace ksr
