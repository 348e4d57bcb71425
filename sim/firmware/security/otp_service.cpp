#include "sim/firmware/security/otp_service.h"

namespace ksr::sim {
namespace {

constexpr std::string_view kServiceSecret = "shared by the simulated sensors and their service";
constexpr size_t kServiceTimestampSize = 10;

Bytes keyFor(std::string_view purpose, const OtpExchange& exchange) {
    Bytes timestamp = exchange.timestamp;
    timestamp.resize(kServiceTimestampSize);
    return hmacOf(viewOf(kServiceSecret), {viewOf(purpose), exchange.nonce, timestamp});
}

Aes seedCipher(const OtpExchange& exchange, OtpKind kind) {
    return cbc(slice(keyFor("seed", exchange), 0, kind == OtpKind::Aes128 ? 16 : 32), exchange.nonce);
}

Bytes seedDigest(const OtpExchange& exchange, ByteView seed) { return hmacOf(keyFor("digest", exchange), {seed}); }

}  // namespace

Bytes otpAuthToken(const OtpExchange& exchange, std::string_view applicationId, OtpType type) {
    return hmacOf(keyFor("token", exchange), {viewOf(applicationId)}, hashOf(type));
}

OtpSeedDelivery otpSeedDelivery(const OtpExchange& exchange, ByteView seed, OtpKind kind) {
    Bytes whole(kOtpSeedSize);
    storeBytes(whole, 0, seed);
    return {joined({exchange.nonce, seedCipher(exchange, kind).encrypt(whole)}), seedDigest(exchange, whole)};
}

Bytes otpSeedOf(const OtpExchange& exchange, ByteView encipheredSeed, ByteView digest, OtpKind kind) {
    const Bytes seed = seedCipher(exchange, kind).decrypt(encipheredSeed);
    return sameBytes(digest, seedDigest(exchange, seed)) ? seed : Bytes();
}

}  // namespace ksr::sim
