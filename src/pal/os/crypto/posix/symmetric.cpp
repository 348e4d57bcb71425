/*
 * Supplies hashing, random bytes, block ciphers and in-process memory protection through
 * libcrypto. A hash object carries its own context from creation through updates to the digest,
 * while both cipher entry points choose a cipher and hand over to run(), which works in place on
 * whole blocks. Memory protection uses a random key that is made at its first use and shared by
 * the later calls.
 */
#include <openssl/rand.h>

#include "pal/os/crypto/posix/libcrypto.h"

namespace ksr {
namespace {

class Hash final : public HashState {
public:
    PalStatus start(PalCryptoAlgorithm algorithm) {
        // A failed allocation in the member initialiser shows up here, so the object may be used
        // only after this has succeeded.
        return providerStatus(context_ && EVP_DigestInit_ex(context_.get(), digestOf(algorithm), nullptr));
    }

    PalStatus update(ByteView data) override {
        return providerStatus(EVP_DigestUpdate(context_.get(), data.data(), data.size()));
    }

    Result<PalHashObject> duplicate() const override {
        auto copy = std::make_unique<Hash>();
        // The copy needs no start(): it takes over the algorithm along with the data hashed so
        // far.
        PAL_TRY(providerStatus(copy->context_ && EVP_MD_CTX_copy_ex(copy->context_.get(), context_.get())));
        return copy;
    }

    Result<SecretBytes> finish() override {
        // 32 bytes for SHA-256, 20 for SHA-1, 16 for MD5, and 36 for MD5 and SHA-1 together.
        SecretBytes digest(EVP_MD_CTX_get_size(context_.get()));
        PAL_TRY(providerStatus(EVP_DigestFinal_ex(context_.get(), digest.data(), nullptr)));
        return digest;
    }

private:
    Owned<EVP_MD_CTX*, EVP_MD_CTX_free> context_{EVP_MD_CTX_new()};
};

const EVP_CIPHER* aesOf(size_t keySize, bool chained) {
    if (keySize == 16) return chained ? EVP_aes_128_cbc() : EVP_aes_128_ecb();
    if (keySize == 24) return chained ? EVP_aes_192_cbc() : EVP_aes_192_ecb();
    // Any other size lands here, so the caller must have made sure that it is 32.
    return chained ? EVP_aes_256_cbc() : EVP_aes_256_ecb();
}

PalStatus run(const EVP_CIPHER* cipher, Direction direction, ByteView key, ByteView iv, ByteSpan data) {
    const Owned<EVP_CIPHER_CTX*, EVP_CIPHER_CTX_free> context(EVP_CIPHER_CTX_new());
    int size = static_cast<int>(data.size());
    return providerStatus(
        context &&
        EVP_CipherInit_ex(context.get(), cipher, nullptr, key.data(), iv.data(), direction == Direction::Encrypt) &&
        EVP_CIPHER_CTX_set_padding(context.get(), 0) &&
        EVP_CipherUpdate(context.get(), data.data(), &size, data.data(), size) && std::cmp_equal(size, data.size()));
}

// Made once; it never leaves the process.
struct ProcessKey {
    std::array<uint8_t, 24> key{};
    std::array<uint8_t, 8> iv{};
    // Must stay the last member: members are initialised in order, and the `{}` of key and iv
    // would otherwise wipe the random bytes.
    bool usable = osRandom(key) == PAL_STATUS_SUCCESS && osRandom(iv) == PAL_STATUS_SUCCESS;
};

}  // namespace

// libcrypto looks after itself.
PalStatus osCryptoOpen() { return PAL_STATUS_SUCCESS; }
void osCryptoClose() {}

PalStatus osRandom(ByteSpan buffer) {
    // Compared with 1, because a negative error would convert to true.
    return providerStatus(RAND_bytes_ex(nullptr, buffer.data(), buffer.size(), 0) == 1);
}

Result<PalHashObject> osHashCreate(PalCryptoAlgorithm algorithm) {
    auto hash = std::make_unique<Hash>();
    PAL_TRY(hash->start(algorithm));
    return hash;
}

PalStatus osBlockCipher(BlockCipher cipher, Direction direction, ByteView key, ByteView iv, ByteSpan data) {
    if (cipher == BlockCipher::Aes) return run(aesOf(key.size(), !iv.empty()), direction, key, iv, data);
    // Single DES needs libcrypto's legacy provider. Triple DES with three equal keys is the same cipher.
    const SecretBytes tripled = SecretWriter().bytes(key).bytes(key).bytes(key).take();
    return run(iv.empty() ? EVP_des_ede3_ecb() : EVP_des_ede3_cbc(), direction, tripled, iv, data);
}

PalStatus osMemoryProtect(ByteSpan buffer, ProtectionScope scope, Direction direction) {
    if (scope != ProtectionScope::SameProcess) return palFail(PAL_STATUS_NOT_SUPPORTED);
    // Initialised once, even when threads race to it. If the random bytes fail then, each later
    // call fails as well.
    static const ProcessKey process;
    PAL_TRY(providerStatus(process.usable));
    return run(EVP_des_ede3_cbc(), direction, process.key, process.iv, buffer);  // for its 8-byte blocks
}

}  // namespace ksr
