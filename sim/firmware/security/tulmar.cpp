#include "sim/firmware/security/tulmar.h"

#include "pal/crypto/mod_exp.h"
#include "sim/firmware/security/factory_keys.h"

namespace ksr::sim {
namespace {

// The numbers are big-endian. The exponent and the key are their low 16 bytes, and the byte above those ends the
// counter.
constexpr size_t kLowBytesAt = kModExpSize - kCipherBlock;
constexpr size_t kCounterByteAt = kLowBytesAt - 1;

}  // namespace

Reply Tulmar::exchange(ByteView request) {
    ByteReader in(request.subspan(1));
    const auto base = in.array<kModExpSize>();
    const auto hostValue = in.array<kModExpSize>();
    const auto modulus = in.array<kModExpSize>();
    const Bytes expectedRest = family_ == Family::Pelmo ? tulmarSecondConstant() : Bytes();
    if (!in.ok() || in.remaining() != expectedRest.size()) return Status::BadLength;
    if (!sameBytes(modulus, tulmarModulus()) || !sameBytes(in.rest(), expectedRest)) return Status::BadParameter;
    if (base >= modulus || hostValue >= modulus) return Status::BadParameter;

    ModExpNumber exponent;
    storeBytes(exponent, kLowBytesAt, randomBytes(kCipherBlock));
    const ModExpNumber shared = palCryptoModExp(hostValue, exponent, modulus);
    const Bytes counter = ByteWriter().fill(kCipherBlock - 1).u8(shared[kCounterByteAt]).take();
    fromHost_ = ctr(slice(shared, kLowBytesAt, kCipherBlock), counter);
    toHost_ = fromHost_;
    return copyOf(palCryptoModExp(base, exponent, modulus));
}

Bytes Tulmar::fromHost(ByteView payload) { return fromHost_ ? fromHost_->decrypt(payload) : copyOf(payload); }

// The padding is a space and at least one zero, up to a whole block.
Bytes Tulmar::toHost(ByteView payload) {
    if (!toHost_) return copyOf(payload);
    ByteWriter padded;
    padded.bytes(payload).u8(' ').u8(0);
    while (padded.size() % kCipherBlock != 0) padded.u8(0);
    return toHost_->encrypt(padded.written());
}

}  // namespace ksr::sim
