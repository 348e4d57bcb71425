#include "scs/capture/fp_digest.h"

#include "pal/crypto/random.h"

namespace ksr {

PalStatus ScsFpDigest::begin(Kind kind, size_t segmentLength) {
    forget();
    PAL_TRY(palCryptoRng(key_));
    segmentLength_ = kind == Kind::SampledMd5 ? segmentLength : 0;
    if (kind == Kind::Hmac) {
        PAL_TRY_ASSIGN(hmac_, palCryptoHmacCreate(key_, PAL_CRYPTO_SHA256));
    } else {
        PAL_TRY_ASSIGN(hash_, palCryptoHashCreate(kind == Kind::Sha256 ? PAL_CRYPTO_SHA256 : PAL_CRYPTO_MD5));
    }
    return PAL_STATUS_SUCCESS;
}

PalStatus ScsFpDigest::feed(ByteView data) {
    PalStatus status = PAL_STATUS_SUCCESS;
    if (hmac_) status = palCryptoHmacUpdate(*hmac_, data);
    if (hash_) status = segmentLength_ != 0 ? feedSampled(data) : palCryptoHashUpdate(hash_, data);
    if (status != PAL_STATUS_SUCCESS) forget();
    return status;
}

PalStatus ScsFpDigest::feedSampled(ByteView data) {
    constexpr size_t kSegmentsPerPeriod = 16;  // the first is hashed, the other fifteen are not
    const size_t period = kSegmentsPerPeriod * segmentLength_;
    while (!data.empty()) {
        const bool counts = position_ < segmentLength_;
        const size_t run = std::min(data.size(), (counts ? segmentLength_ : period) - position_);
        if (counts) PAL_TRY(palCryptoHashUpdate(hash_, data.first(run)));
        position_ = (position_ + run) % period;
        data = data.subspan(run);
    }
    return PAL_STATUS_SUCCESS;
}

PalStatus ScsFpDigest::finish() {
    if (!hmac_ && !hash_) return PAL_STATUS_SUCCESS;
    const Result<SecretBytes> digest = hmac_ ? palCryptoHmacFinish(*std::exchange(hmac_, std::nullopt))
                                             : palCryptoHashFinish(std::exchange(hash_, nullptr));
    if (!digest.ok()) {
        forget();
        return palFail(digest.status());
    }
    storeBytes(value_, 0, *digest);
    return PAL_STATUS_SUCCESS;
}

void ScsFpDigest::forget() {
    hmac_.reset();
    hash_.reset();
    position_ = 0;
    wipe(key_);
    wipe(value_);
}

PalStatus ScsFpDigest::mixIn(ByteView data) {
    PAL_TRY_ASSIGN(const SecretBytes digest, palCryptoDigest(data, PAL_CRYPTO_SHA256));
    std::ranges::transform(value_, digest, value_.begin(), std::bit_xor<uint8_t>());
    return PAL_STATUS_SUCCESS;
}

}  // namespace ksr
