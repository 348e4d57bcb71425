#include "sim/firmware/security/print_cipher.h"

namespace ksr::sim {
namespace {

constexpr uint8_t kSamplingMinor = 40;  // firmware 4.40, whose digest covers only some lines
constexpr size_t kSampledEvery = 16;    // lines

}  // namespace

void PrintCipher::begin(const ScanRequest& scan) {
    first_.reset();
    if (scan.encryption) first_ = cbc(scan.encryption->key, scan.encryption->iv);
    stream_ = first_;
    witnessing_ = scan.encryption && !allAre(scan.encryption->digestKey, 0);
    if (witnessing_) witness_ = Witness{scan.encryption->digestKey, scan.lineSize};
}

void PrintCipher::forget() {
    begin({});
    witness_.reset();
}

void PrintCipher::skip(size_t clearBytes) {
    if (witnessing_) witness_->clearBytes = clearBytes;
}

Bytes PrintCipher::forStream(ByteView lines) {
    if (witnessing_) witness_->lines.insert(witness_->lines.end(), lines.begin(), lines.end());
    return stream_ ? stream_->encrypt(lines) : copyOf(lines);
}

Bytes PrintCipher::forRing(ByteView lines) {
    if (witnessing_) witness_->ringDigest = digestOf(PAL_CRYPTO_SHA256, {lines});
    return first_ ? Aes(*first_).encrypt(lines) : copyOf(lines);
}

void PrintCipher::noteRead(size_t count, bool readEnded) {
    if (!witnessing_) return;
    Witness& witness = *witness_;
    witness.taken += count;
    const size_t end = witness.taken - std::min(witness.taken, witness.clearBytes);
    if (readEnded && end > 0 && end <= witness.lines.size()) witness.readEnds.push_back(end);
}

bool PrintCipher::isDigestOfLastCapture(ByteView digest) const {
    // A sensor that cannot be owned has no channel: it enciphers no capture, and has no digest to tell one by. The host
    // sends zeros, and it is taken at its word. Any other needs the digest of a capture, and zeros are none.
    if (profile_.ownedMode == SecurityMode::None) return allAre(digest, 0);
    if (!witness_) return false;
    return std::any_of(witness_->readEnds.rbegin(), witness_->readEnds.rend(), [&](size_t end) {
        const Bytes streamed = digestUpTo(end);
        return sameBytes(digest, streamed) || sameBytes(digest, xored(streamed, witness_->ringDigest));
    });
}

// Mode 3 keys the digest. Mode 5 masks a plain one, which on 4.40 covers only every sixteenth line.
Bytes PrintCipher::digestUpTo(size_t end) const {
    const ByteView lines = slice(witness_->lines, 0, end);
    if (profile_.ownedMode != SecurityMode::Certificate) return hmacOf(witness_->key, {lines});
    if (profile_.minor != kSamplingMinor) return xored(witness_->key, digestOf(PAL_CRYPTO_SHA256, {lines}));

    ByteWriter sample;
    const size_t size = witness_->lineSize;
    for (size_t at = 0; at < end; at += kSampledEvery * size) sample.bytes(slice(lines, at, std::min(size, end - at)));
    return xored(witness_->key, digestOf(PAL_CRYPTO_MD5, {sample.written()}));
}

}  // namespace ksr::sim
