// What the sources that call CryptoAPI share.
#pragma once

#include <windows.h>

#include <wincrypt.h>

#include "pal/os/crypto/provider.h"

namespace ksr {

// Owns one of CryptoAPI's handles, which are integers. Keys and hashes must go before their provider.
template <auto release>
class CryptoHandle {
public:
    CryptoHandle() = default;
    CryptoHandle(const CryptoHandle&) = delete;
    ~CryptoHandle() {
        if (handle_) release(handle_);
    }

    ULONG_PTR get() const { return handle_; }
    ULONG_PTR* receive() { return &handle_; }

private:
    ULONG_PTR handle_ = 0;
};

inline void releaseProvider(HCRYPTPROV provider) { CryptReleaseContext(provider, 0); }

using ProviderHandle = CryptoHandle<releaseProvider>;
using KeyHandle = CryptoHandle<CryptDestroyKey>;
using HashHandle = CryptoHandle<CryptDestroyHash>;

// Its key container is nameless and lives in memory, so no key that is made in it or imported reaches the disk.
inline PalStatus acquire(ProviderHandle& provider) {
    return providerStatus(
        CryptAcquireContextW(provider.receive(), nullptr, nullptr, PROV_RSA_AES, CRYPT_VERIFYCONTEXT | CRYPT_SILENT));
}

inline DWORD sizeOf(ByteView bytes) { return static_cast<DWORD>(bytes.size()); }

inline bool importKey(const ProviderHandle& provider, ByteView blob, KeyHandle& key) {
    return CryptImportKey(provider.get(), blob.data(), sizeOf(blob), 0, 0, key.receive());
}

inline PalStatus createHash(const ProviderHandle& provider, PalCryptoAlgorithm algorithm, HashHandle& hash) {
    constexpr std::array<ALG_ID, 4> kIds{CALG_SHA_256, CALG_SHA1, CALG_MD5, CALG_SSL3_SHAMD5};
    return providerStatus(CryptCreateHash(provider.get(), kIds.at(algorithm), 0, 0, hash.receive()));
}

}  // namespace ksr
