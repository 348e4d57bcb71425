#include "sim/firmware/security/records.h"

namespace ksr::sim {
namespace {

constexpr uint16_t kVersion = 0x0300;
constexpr size_t kMacSize = 20;

// Unlike SSL 3.0's, it leaves the length out.
Bytes nextMac(RecordKeys& keys, Content type, ByteView data) {
    const Bytes header = ByteWriter().u64be(keys.sequence++).u8(static_cast<uint8_t>(type)).take();
    const Bytes inner = digestOf(PAL_CRYPTO_SHA1, {keys.macSecret, Bytes(kSha1PadSize, kInnerPad), header, data});
    return digestOf(PAL_CRYPTO_SHA1, {keys.macSecret, Bytes(kSha1PadSize, kOuterPad), inner});
}

Bytes protect(RecordKeys& keys, Content type, ByteView data) {
    const size_t padding = kCipherBlock - (data.size() + kMacSize) % kCipherBlock;
    const Bytes pad(padding, static_cast<uint8_t>(padding - 1));
    return keys.cipher.encrypt(joined({data, nextMac(keys, type, data), pad}));
}

Bytes unprotect(RecordKeys& keys, Content type, ByteView fragment) {
    require(fragment.size() % kCipherBlock == 0, Alert::BadRecordMac);
    const Bytes plain = keys.cipher.decrypt(fragment);
    const size_t padding = plain.back() + 1u;
    require(padding <= kCipherBlock && padding + kMacSize <= plain.size(), Alert::BadRecordMac);

    ByteReader in(plain);
    const ByteView data = in.bytes(plain.size() - padding - kMacSize);
    require(sameBytes(in.bytes(kMacSize), nextMac(keys, type, data)), Alert::BadRecordMac);
    require(allAre(in.rest(), plain.back()), Alert::BadRecordMac);
    return copyOf(data);
}

}  // namespace

KeyBlock::KeyBlock(ByteView bytes, size_t keyLength) {
    ByteReader in(bytes);
    for (RecordKeys* keys : {&fromHost, &toHost}) keys->macSecret = copyOf(in.bytes(kMacSize));
    for (RecordKeys* keys : {&fromHost, &toHost}) keys->cipher.key = copyOf(in.bytes(keyLength));
    for (RecordKeys* keys : {&fromHost, &toHost}) keys->cipher.iv = copyOf(in.bytes(kCipherBlock));
}

Bytes writeRecord(Content type, ByteView data, std::optional<RecordKeys>& keys) {
    const Bytes fragment = keys ? protect(*keys, type, data) : copyOf(data);
    ByteWriter record;
    record.u8(static_cast<uint8_t>(type)).u16be(kVersion).u16be(static_cast<uint16_t>(fragment.size()));
    return record.bytes(fragment).take();
}

Record readRecord(ByteReader& in, std::optional<RecordKeys>& keys) {
    const Content type{in.u8()};
    const uint16_t version = in.u16be();
    const ByteView fragment = in.bytes(in.u16be());
    require(version == kVersion && !fragment.empty(), Alert::IllegalParameter);
    return {type, keys ? unprotect(*keys, type, fragment) : copyOf(fragment)};
}

}  // namespace ksr::sim
