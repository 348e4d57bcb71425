#include "sim/firmware/security/otp.h"

#include "sim/firmware/security/otp_service.h"
#include "sim/firmware/security/wrapping.h"

namespace ksr::sim {
namespace {

constexpr size_t kNonceSize = 16;
constexpr size_t kTimestampSize = 10;
constexpr size_t kApplicationIdField = 128;
constexpr size_t kTokenSize = 32;

// The second and the third command: u8 type, the nonce and the timestamp (or, in the third, a u64 counter at 17), the
// seed's block and its digest.
constexpr size_t kNonceAt = 2;
constexpr size_t kTimestampAt = 18;
constexpr size_t kCounterAt = 17;
constexpr size_t kCounterSize = 8;
constexpr size_t kBlockAt = 33;
constexpr size_t kDigestAt = 81;
constexpr std::string_view kSeeds = "seeds";

bool known(OtpType type) { return type == OtpType::Sha1 || type == OtpType::Sha256; }

ByteWriter tokenReply(ByteView token) {
    ByteWriter reply;
    reply.u8(static_cast<uint8_t>(token.size())).bytes(token).padTo(1 + kTokenSize);
    return reply;
}

}  // namespace

Reply Otp::createClientAuthToken(ByteView request) {
    ByteReader in(request.subspan(1));
    const OtpType type{in.u8()};
    const uint32_t idLength = in.u32();
    const ByteView timestamp = in.bytes(kTimestampSize);
    if (!known(type) || idLength == 0 || idLength > kApplicationIdField) return Status::BadParameter;

    nonce_ = randomBytes(kNonceSize);
    return tokenReply(otpAuthToken({nonce_, copyOf(timestamp)}, textOf(in.bytes(idLength)), type)).bytes(nonce_).take();
}

Reply Otp::provisionSeed(ByteView request) {
    constexpr uint8_t kTypeBits = 0x03;
    const OtpType type{static_cast<uint8_t>(request[1] & kTypeBits)};
    const OtpKind kind{static_cast<uint8_t>(request[1] & ~kTypeBits)};
    if (!known(type) || (kind != OtpKind::Aes128 && kind != OtpKind::Aes256)) return Status::BadParameter;

    const OtpExchange exchange{copyOf(slice(request, kNonceAt, kNonceSize)),
                               copyOf(slice(request, kTimestampAt, kTimestampSize))};
    const ByteView digest = slice(request, kDigestAt, kTokenSize);
    const Bytes seed = otpSeedOf(exchange, slice(request, kBlockAt, kOtpSeedSize), digest, kind);
    if (exchange.nonce != nonce_ || seed.empty()) return Status::NotAuthentic;

    nonce_.clear();
    return wrap(ownership_.key(kSeeds), seed, digest);
}

Reply Otp::createTotpToken(ByteView request) const {
    const OtpType type{request[1]};
    if (!known(type)) return Status::BadParameter;

    const ByteView counter = slice(request, kCounterAt, kCounterSize);
    const auto seed = unwrap(ownership_.key(kSeeds), slice(request, kBlockAt, kWrappingOverhead + kOtpSeedSize),
                             slice(request, kDigestAt, kTokenSize));
    if (!seed) return Status::NotAuthentic;
    return tokenReply(hmacOf(*seed, {counter}, hashOf(type))).take();
}

}  // namespace ksr::sim
