#include "mss/matchers/ksrqz/records/der.h"

#include <bit>

namespace ksr::m3 {
namespace {

// A length byte with this bit gives the number of length bytes that follow.
constexpr uint8_t kLongForm = 0x80;
constexpr size_t kWordSize = sizeof(uint32_t);

Bytes lowBytes(uint32_t value, size_t count) { return copyOf(ByteWriter().u32be(value).written().last(count)); }

uint32_t numberOf(ByteView bytes, uint32_t highBits) {
    for (const uint8_t byte : bytes) highBits = highBits << 8 | byte;
    return highBits;
}

}  // namespace

Bytes derElement(DerTag tag, std::initializer_list<ByteView> parts) {
    uint32_t length = 0;
    for (const ByteView part : parts) length += static_cast<uint32_t>(part.size());

    ByteWriter writer;
    writer.u8(static_cast<uint8_t>(tag));
    if (length < kLongForm) {
        writer.u8(static_cast<uint8_t>(length));
    } else {
        const size_t count = (std::bit_width(length) + 7) / 8;
        writer.u8(static_cast<uint8_t>(kLongForm | count)).bytes(lowBytes(length, count));
    }
    for (const ByteView part : parts) writer.bytes(part);
    return writer.take();
}

Bytes derInteger(int32_t value) {
    const size_t bitsBesideSign = std::bit_width(static_cast<uint32_t>(value < 0 ? ~value : value));
    return derElement(DerTag::kInteger, {lowBytes(static_cast<uint32_t>(value), bitsBesideSign / 8 + 1)});
}

ByteView DerReader::content(DerTag tag) {
    const DerTag found{reader_.u8()};
    uint32_t length = reader_.u8();
    if (reader_.ok() && found != tag) fail(Status::kBadMinutiaeRecord);
    if (length & kLongForm) {
        const size_t count = length - kLongForm;
        if (count == 0 || count > kWordSize) fail(Status::kBadMinutiaeRecord);
        length = numberOf(reader_.bytes(count), 0);
    }
    const ByteView bytes = reader_.bytes(length);
    if (!reader_.ok()) fail(Status::kMoreData);
    return status_ == Status::kOk ? bytes : ByteView{};
}

int32_t DerReader::signedInteger() { return static_cast<int32_t>(integer(true)); }
uint32_t DerReader::unsignedInteger() { return integer(false); }

// Bytes beyond 32 bits must be padding.
uint32_t DerReader::integer(bool isSigned) {
    const ByteView bytes = content(DerTag::kInteger);
    const ByteView padding = bytes.first(bytes.size() - std::min(bytes.size(), kWordSize));
    const auto isPadding = [isSigned](uint8_t byte) { return byte == 0 || (isSigned && byte == 0xFF); };
    if (bytes.empty() || !std::ranges::all_of(padding, isPadding)) {
        fail(Status::kBadMinutiaeRecord);
        return 0;
    }
    return numberOf(bytes, isSigned && (bytes[0] & 0x80) ? ~0u : 0);
}

}  // namespace ksr::m3
