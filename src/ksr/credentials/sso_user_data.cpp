#include "ksr/credentials/sso_user_data.h"

#include "ksr/credentials/sso_settings.h"
#include "pal/crypto/cipher.h"
#include "pal/crypto/hash.h"
#include "pal/crypto/random.h"

namespace ksr {
namespace {

constexpr uint64_t kHandOverSeconds = 120;
constexpr uint64_t kSealedForEver = 0;
constexpr size_t kUserDataTrailerSize = sizeof(uint64_t) + kAesBlockSize;

Result<SecretBytes> userDataKey(ByteView binding, uint64_t sealedAt) {
    constexpr std::array<uint8_t, 16> kBindingPrefix{};
    const Bytes window = ByteWriter().u64(sealedAt / kHandOverSeconds).take();
    PAL_TRY_ASSIGN(const SecretBytes ofWindow,
                   palCryptoDigestOf({kSsoUserDataSetting.readExact(), window}, PAL_CRYPTO_SHA256));
    PAL_TRY_ASSIGN(const SecretBytes ofBinding, palCryptoDigestOf({kBindingPrefix, binding}, PAL_CRYPTO_SHA256));
    return palCryptoHmac(ofWindow, ofBinding, PAL_CRYPTO_SHA256);
}

}  // namespace

Result<SecretBytes> ksrSsoSealUserData(ByteView data, ByteView binding, uint64_t time) {
    PAL_TRY_ASSIGN(const SecretBytes key, userDataKey(binding, time));
    std::array<uint8_t, kAesBlockSize> iv{};
    PAL_TRY(palCryptoRng(iv));

    SecretBytes sealed = SecretWriter().bytes(data).u64(time).bytes(iv).take();
    PAL_TRY(palCryptoEncrypt(mutableSlice(sealed, 0, data.size()), key, iv, PAL_CRYPTO_AES_CBC));
    return sealed;
}

Result<SecretBytes> ksrSsoOpenUserData(ByteView sealed, ByteView binding, uint64_t time) {
    if (sealed.size() < kUserDataTrailerSize) return palFail(PAL_STATUS_FAILED);
    ByteReader in(sealed);
    SecretBytes data = secretCopyOf(in.bytes(sealed.size() - kUserDataTrailerSize));
    const uint64_t sealedAt = in.u64();
    auto iv = in.array<kAesBlockSize>();
    // A time before the sealing wraps round, and so is too late as well.
    if (sealedAt != kSealedForEver && time - sealedAt >= kHandOverSeconds) return palFail(PAL_STATUS_TIMEOUT);

    PAL_TRY_ASSIGN(const SecretBytes key, userDataKey(binding, sealedAt));
    PAL_TRY(palCryptoDecrypt(data, key, iv, PAL_CRYPTO_AES_CBC));
    return data;
}

}  // namespace ksr
