#include "sim/firmware/security/vault.h"

#include "sim/firmware/security/wrapping.h"

namespace ksr::sim {
namespace {

constexpr size_t kLongestRecord = 4096;
constexpr size_t kKeySize = 32;
constexpr size_t kDigestSize = 32;
constexpr size_t kCtrKeySize = 16;  // Pelmo and Tulmar open sealed records with AES-128

// Where the variable part of a request begins; the bytes before it that are not read are reserved.
constexpr size_t kWrappedTemplateAt = 113;  // DEC_VERIFY_TEMPLATE_DATA: u8 command, u16 length, ...
constexpr size_t kMatchDigestAt = 5;        // MATCH_VERIFY: u8 command, u16 length, u16, the digest, the data
constexpr size_t kReleaseGap = 16;          // zeros between the length and the released secret

// Inside its wrapping a template record is u16 n, u16 m, random bytes, the template and the secret.
constexpr size_t kSaltSize = 44;
constexpr std::string_view kTemplates = "templates";
constexpr std::string_view kSealedRecords = "sealed records";

uint16_t lengthOf(ByteView bytes) { return static_cast<uint16_t>(bytes.size()); }

Bytes withLength(ByteView bytes) { return ByteWriter().u16(lengthOf(bytes)).bytes(bytes).take(); }

}  // namespace

Reply Vault::signEnc(ByteView request) {
    ByteReader in(request.subspan(1));
    const uint16_t n = in.u16();
    const uint16_t m = in.u16();
    const size_t size = size_t{n} + m;
    if (size == 0 || in.remaining() < size) return Status::BadLength;
    if (!tulmar_.ready()) return Status::WrongState;

    Bytes record;
    if (n == 0) {
        record = wrap(ownership_.key(kSealedRecords), in.bytes(m));
    } else {
        const Bytes payload = tulmar_.fromHost(in.rest());
        record = wrap(ownership_.key(kTemplates),
                      ByteWriter().u16(n).u16(m).bytes(randomBytes(kSaltSize)).bytes(slice(payload, 0, size)).take());
    }
    if (record.size() > kLongestRecord) return Status::BadLength;
    return withLength(record);
}

Reply Vault::decVerify(ByteView request) {
    ByteReader in(request);
    const uint16_t length = in.skip(1).u16();
    const ByteView record = in.seek(kWrappedTemplateAt).bytes(length);
    if (!in.ok() || !in.atEnd()) return Status::BadLength;

    held_.reset();
    const std::optional<Bytes> plain = unwrap(ownership_.key(kTemplates), record);
    if (!plain) return Status::NotAuthentic;
    ByteReader parts(*plain);
    const uint16_t n = parts.u16();
    const uint16_t m = parts.u16();
    const ByteView templateBytes = parts.skip(kSaltSize).bytes(n);
    held_ = copyOf(parts.rest());
    return ByteWriter().u16(n).u16(m).bytes(templateBytes).fill(m).take();
}

Reply Vault::matchVerify(ByteView request, const PrintCipher& prints) {
    ByteReader in(request);
    const uint16_t length = in.skip(1).u16();
    const ByteView digest = in.seek(kMatchDigestAt).bytes(kDigestSize);
    if (!in.ok() || in.remaining() < length) return Status::BadLength;
    if (!tulmar_.ready()) return Status::WrongState;
    tulmar_.fromHost(in.rest());  // not read, but it moves the key stream on

    released_.clear();
    if (!held_) return Status::WrongState;
    if (!prints.isDigestOfLastCapture(digest)) return Status::NotAuthentic;
    if (release_ == Release::Nothing) return ByteWriter().u16(0).fill(kReleaseGap).take();  // nothing enciphered
    released_ = release_ == Release::Data ? *held_ : Bytes{};
    const Bytes answer = tulmar_.toHost(released_);
    return ByteWriter().u16(lengthOf(answer)).fill(kReleaseGap).bytes(answer).take();
}

Reply Vault::getAuthData(ByteView request) {
    ByteReader in(request.subspan(1));
    const uint16_t n = in.u16();
    const uint16_t m = in.u16();
    const ByteView wrapped = in.bytes(n);
    const ByteView challenge = in.bytes(m);
    if (!in.ok() || !in.atEnd() || (m != 0 && m != kDigestSize)) return Status::BadLength;
    if (!tulmar_.ready() || released_.size() != kKeySize) return Status::WrongState;

    const std::optional<Bytes> record = unwrap(ownership_.key(kSealedRecords), wrapped);
    const std::optional<Bytes> data = record ? openSealedRecord(*record) : std::nullopt;
    if (!data) return Status::NotAuthentic;
    if (release_ == Release::Nothing) return withLength({});
    if (release_ == Release::PaddingAlone) return withLength(tulmar_.toHost({}));
    return withLength(tulmar_.toHost(challenge.empty() ? *data : hmacOf(*data, {challenge})));
}

// Cipher text, then its IV. Inside are u16 kind, u16 0, u32 padding length, the data and zeros.
std::optional<Bytes> Vault::openSealedRecord(ByteView record) const {
    if (record.size() < 2 * kCipherBlock || record.size() % kCipherBlock != 0) return std::nullopt;
    const ByteView iv = record.last(kCipherBlock);
    Aes cipher = family_ == Family::Sorvix ? cbc(released_, iv) : ctr(slice(released_, 0, kCtrKeySize), iv);
    const Bytes plain = cipher.decrypt(record.first(record.size() - kCipherBlock));

    ByteReader in(plain);
    const uint16_t zero = in.skip(2).u16();
    const uint32_t padding = in.u32();
    if (zero != 0 || padding >= kCipherBlock || padding > in.remaining()) return std::nullopt;
    const ByteView data = in.bytes(in.remaining() - padding);
    if (!allAre(in.rest(), 0)) return std::nullopt;
    return copyOf(data);
}

}  // namespace ksr::sim
