#include <mutex>

#include "pal/os/crypto/win32/crypto_api.h"
#include "pal/os/module.h"

namespace ksr {
namespace {

using ProtectFunction = BOOL WINAPI(void*, DWORD, DWORD);
using LegacyProtectFunction = LONG WINAPI(void*, ULONG, ULONG);

// The functions are in the order of Direction.
struct CryptoProvider {
    ProviderHandle handle;
    std::unique_ptr<Module> crypt32;
    std::unique_ptr<Module> advapi32;
    std::array<ProtectFunction*, 2> protect{};  // null before Vista
    std::array<LegacyProtectFunction*, 2> legacyProtect{};
};

std::mutex sharedMutex;
// Never destroyed at exit, when the provider's own library may have gone already.
std::shared_ptr<CryptoProvider>* shared = nullptr;

PalStatus palCryptoMemoryProtectLoad(CryptoProvider& provider) {
    provider.crypt32 = palLoadSystemLibrary("Crypt32.dll");
    provider.advapi32 = palLoadSystemLibrary("Advapi32.dll");
    PAL_TRY(providerStatus(provider.crypt32 && provider.advapi32));
    provider.protect = {provider.crypt32->function<ProtectFunction>("CryptUnprotectMemory"),
                        provider.crypt32->function<ProtectFunction>("CryptProtectMemory")};
    provider.legacyProtect = {provider.advapi32->function<LegacyProtectFunction>("SystemFunction041"),
                              provider.advapi32->function<LegacyProtectFunction>("SystemFunction040")};
    return providerStatus(provider.legacyProtect[0] && provider.legacyProtect[1]);
}

class Hash final : public HashState {
public:
    explicit Hash(std::shared_ptr<CryptoProvider> provider) : provider_(std::move(provider)) {}

    PalStatus start(PalCryptoAlgorithm algorithm) { return createHash(provider_->handle, algorithm, hash_); }

    PalStatus update(ByteView data) override {
        return providerStatus(data.empty() || CryptHashData(hash_.get(), data.data(), sizeOf(data), 0));
    }

    Result<PalHashObject> duplicate() const override {
        auto copy = std::make_unique<Hash>(provider_);
        PAL_TRY(providerStatus(CryptDuplicateHash(hash_.get(), nullptr, 0, copy->hash_.receive())));
        return copy;
    }

    Result<SecretBytes> finish() override {
        DWORD size = kSha256Size;  // the longest
        SecretBytes digest(size);
        PAL_TRY(providerStatus(CryptGetHashParam(hash_.get(), HP_HASHVAL, digest.data(), &size, 0)));
        digest.resize(size);
        return digest;
    }

private:
    const std::shared_ptr<CryptoProvider> provider_;
    HashHandle hash_;
};

ALG_ID algorithmOf(BlockCipher cipher, size_t keySize) {
    if (cipher == BlockCipher::Des) return CALG_DES;
    if (keySize == 16) return CALG_AES_128;
    return keySize == 24 ? CALG_AES_192 : CALG_AES_256;
}

SecretBytes plainKeyBlob(BlockCipher cipher, ByteView key) {
    SecretWriter blob;
    blob.u8(PLAINTEXTKEYBLOB).u8(CUR_BLOB_VERSION).u16(0).u32(algorithmOf(cipher, key.size()));
    return blob.u32(sizeOf(key)).bytes(key).take();
}

Result<std::shared_ptr<CryptoProvider>> sharedProvider() {
    const std::lock_guard lock(sharedMutex);
    if (!shared) {
        auto provider = std::make_shared<CryptoProvider>();
        PAL_TRY(acquire(provider->handle));
        PAL_TRY(palCryptoMemoryProtectLoad(*provider));
        shared = new std::shared_ptr(std::move(provider));
    }
    return *shared;
}

}  // namespace

PalStatus osCryptoOpen() { return sharedProvider().status(); }

void osCryptoClose() {
    const std::lock_guard lock(sharedMutex);
    delete std::exchange(shared, nullptr);
}

PalStatus osRandom(ByteSpan buffer) {
    PAL_TRY_ASSIGN(const auto provider, sharedProvider());
    return providerStatus(CryptGenRandom(provider->handle.get(), sizeOf(buffer), buffer.data()));
}

Result<PalHashObject> osHashCreate(PalCryptoAlgorithm algorithm) {
    PAL_TRY_ASSIGN(auto provider, sharedProvider());
    auto hash = std::make_unique<Hash>(std::move(provider));
    PAL_TRY(hash->start(algorithm));
    return hash;
}

PalStatus osBlockCipher(BlockCipher cipher, Direction direction, ByteView keyBytes, ByteView iv, ByteSpan data) {
    PAL_TRY_ASSIGN(const auto provider, sharedProvider());
    KeyHandle key;
    const DWORD mode = iv.empty() ? CRYPT_MODE_ECB : CRYPT_MODE_CBC;
    PAL_TRY(providerStatus(importKey(provider->handle, plainKeyBlob(cipher, keyBytes), key) &&
                           CryptSetKeyParam(key.get(), KP_MODE, viewOf(&mode, sizeof mode).data(), 0) &&
                           (iv.empty() || CryptSetKeyParam(key.get(), KP_IV, iv.data(), 0))));
    // A run that is not the final one is not padded.
    DWORD size = sizeOf(data);
    return providerStatus(direction == Direction::Encrypt
                              ? CryptEncrypt(key.get(), 0, FALSE, 0, data.data(), &size, size)
                              : CryptDecrypt(key.get(), 0, FALSE, 0, data.data(), &size));
}

PalStatus osMemoryProtect(ByteSpan buffer, ProtectionScope scope, Direction direction) {
    PAL_TRY_ASSIGN(const auto provider, sharedProvider());
    const auto way = static_cast<size_t>(direction);
    const auto flags = static_cast<DWORD>(scope);
    // Only the older pair is documented to take multiples of 8.
    if (provider->protect[way] && buffer.size() % CRYPTPROTECTMEMORY_BLOCK_SIZE == 0) {
        return providerStatus(provider->protect[way](buffer.data(), sizeOf(buffer), flags));
    }
    return providerStatus(provider->legacyProtect[way](buffer.data(), sizeOf(buffer), flags) >= 0);
}

}  // namespace ksr
