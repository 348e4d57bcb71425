#include "flex/sequence_op.h"

namespace ksr {
namespace {

constexpr uint32_t kFirstRegister = 0x30000300;

}  // namespace

Result<PelmoSequenceOp> scsPelmoDecodeSequenceOp(ByteView code) {
    using Kind = PelmoSequenceOp::Kind;

    ByteReader reader(code);
    const uint32_t first = reader.u8();
    PelmoSequenceOp op{};
    if (first >= 0x80) {
        op.kind = Kind::kSelectArray;
        op.value = first & 0x7F;
    } else if (first >= 0x40) {
        op.kind = Kind::kWriteRegister;
        op.address = kFirstRegister + (first & 0x3F) * 4;
        op.value = reader.u32();
    } else if (first >= 0x28) {
        // Four codes for each of six kinds: three hold a small count, the fourth announces a byte.
        op.kind = static_cast<Kind>(static_cast<uint32_t>(Kind::kWait) + (first - 0x28) / 4);
        op.value = (first & 3) < 3 ? first & 3 : reader.u8();
    } else if (first == 0x24 || first == 0x25) {
        op.kind = Kind::kSetColumn;
        op.value = (first & 1) << 8 | reader.u8();
    } else if (first % 0x10 == 0) {
        op.kind = static_cast<Kind>(first / 0x10);
    } else {
        reader.fail();
    }
    if (!reader.ok()) return palFail(PAL_STATUS_INVALID_PARAMETER);
    op.raw = code.first(reader.position());
    return op;
}

}  // namespace ksr
