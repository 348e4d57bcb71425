#include "mss/template_record.h"

namespace ksr {
namespace {

constexpr std::string_view kMagic = "NTPL";
constexpr uint32_t kLengthSize = 4;
constexpr uint32_t kHeaderSize = 52;
constexpr uint32_t kReservedTail = 12;
constexpr uint16_t kOwned = 1;

}  // namespace

Result<TemplatePtr> ksrTemplateRecordCreate(ByteView data) {
    if (data.empty()) return palFail(PAL_STATUS_INVALID_PARAMETER);
    return std::make_shared<TemplateRecord>(copyOf(data));
}

PalStatus ksrTemplateRecordGetData(const TemplateRecord& record, ByteSpan buffer) {
    if (buffer.empty() || buffer.size() > record.data.size()) return palFail(PAL_STATUS_INVALID_PARAMETER);
    std::copy_n(record.data.begin(), buffer.size(), buffer.begin());
    return PAL_STATUS_SUCCESS;
}

PalStatus ksrTemplateSetUserID(TemplateRecord& record, uint32_t userId) {
    if (userId == 0) return palFail(PAL_STATUS_INVALID_PARAMETER);
    record.userId = userId;
    return PAL_STATUS_SUCCESS;
}

TemplatePtr ksrTemplateRecordDuplicate(const TemplateRecord& record) {
    auto copy = std::make_shared<TemplateRecord>(record.data);
    copy->userId = record.userId;
    copy->finger = record.finger;
    return copy;
}

Bytes ksrTemplateSerialize(const TemplateRecord& record) {
    const auto dataLength = static_cast<uint32_t>(record.data.size());
    const auto extraLength = static_cast<uint32_t>(record.extra.size());
    const uint32_t length = kHeaderSize + dataLength;

    ByteWriter out;
    out.u32(length).text(kMagic).u32(dataLength).u32(static_cast<uint32_t>(record.type));
    out.u32(record.userId).u32(record.finger).u16(kOwned).u16(record.finished).u32(record.features);
    out.u64(extraLength == 0 ? 0 : kLengthSize + length).u32(extraLength).fill(kReservedTail);
    out.bytes(record.data);
    if (extraLength != 0) out.u32(extraLength).bytes(record.extra);
    return out.take();
}

Result<TemplatePtr> ksrTemplateDeserialize(ByteView bytes) {
    ByteReader in(bytes);
    const uint32_t length = in.u32();
    const ByteView magic = in.bytes(kMagic.size());
    const uint32_t dataLength = in.u32();

    auto record = std::make_shared<TemplateRecord>();
    record->type = static_cast<TemplateType>(in.u32());
    record->userId = in.u32();
    record->finger = in.u32();
    record->finished = in.skip(sizeof kOwned).u16() != 0;
    record->features = in.u32();
    const bool hasExtra = in.u64() != 0;
    record->data = copyOf(in.seek(kLengthSize + kHeaderSize).bytes(dataLength));
    if (hasExtra) record->extra = copyOf(in.bytes(in.u32()));

    if (!in.ok() || textOf(magic) != kMagic || length != kHeaderSize + dataLength) {
        return palFail(PAL_STATUS_INVALID_PARAMETER);
    }
    return record;
}

}  // namespace ksr
