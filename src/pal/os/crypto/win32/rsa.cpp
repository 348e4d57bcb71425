#include "pal/os/crypto/win32/crypto_api.h"

namespace ksr {
namespace {

// One key in a container of its own: a container holds only one private key, which threads would take from each other.
// Keys go into the key-exchange slot, where they can both sign and decipher.
struct LoadedKey {
    PalStatus load(ByteView blob, PalStatus refused) {
        PAL_TRY(acquire(provider));
        return importKey(provider, blob, key) ? PAL_STATUS_SUCCESS : refused;
    }

    PalStatus loadHash(ByteView value, PalCryptoAlgorithm algorithm) {
        PAL_TRY(createHash(provider, algorithm, hash));
        return providerStatus(CryptSetHashParam(hash.get(), HP_HASHVAL, value.data(), 0));
    }

    ProviderHandle provider;
    KeyHandle key;
    HashHandle hash;
};

}  // namespace

Result<RsaNumbers> osRsaGenerate(uint32_t bits) {
    LoadedKey made;
    PAL_TRY(acquire(made.provider));
    DWORD size = 0;
    PAL_TRY(providerStatus(
        CryptGenKey(made.provider.get(), AT_KEYEXCHANGE, bits << 16 | CRYPT_EXPORTABLE, made.key.receive()) &&
        CryptExportKey(made.key.get(), 0, PRIVATEKEYBLOB, 0, nullptr, &size)));
    SecretBytes blob(size);
    PAL_TRY(providerStatus(CryptExportKey(made.key.get(), 0, PRIVATEKEYBLOB, 0, blob.data(), &size)));
    return parseRsaPrivateBlob(blob);
}

Result<Bytes> osRsaEncrypt(ByteView data, const RsaPublicKey& key) {
    LoadedKey loaded;
    PAL_TRY(loaded.load(rsaPublicBlob(key), PAL_STATUS_OS_ERROR));
    SecretBytes block = SecretWriter().bytes(data).padTo(key.modulus.size()).take();
    DWORD size = sizeOf(data);
    PAL_TRY(providerStatus(CryptEncrypt(loaded.key.get(), 0, TRUE, 0, block.data(), &size, sizeOf(block))));
    return copyOf(block);
}

Result<SecretBytes> osRsaDecrypt(ByteView cipherText, const RsaNumbers& key) {
    LoadedKey loaded;
    PAL_TRY(loaded.load(rsaPrivateBlob(key, RsaUsage::KeyExchange), PAL_STATUS_OS_ERROR));
    SecretBytes data = secretCopyOf(cipherText);
    DWORD size = sizeOf(data);
    PAL_TRY(providerStatus(CryptDecrypt(loaded.key.get(), 0, TRUE, 0, data.data(), &size)));
    data.resize(size);
    return data;
}

Result<Bytes> osRsaSign(ByteView hash, PalCryptoAlgorithm algorithm, const RsaNumbers& key) {
    LoadedKey loaded;
    PAL_TRY(loaded.load(rsaPrivateBlob(key, RsaUsage::KeyExchange), PAL_STATUS_INVALID_PARAMETER));
    PAL_TRY(loaded.loadHash(hash, algorithm));
    Bytes signature(key.publicKey.modulus.size());
    DWORD size = sizeOf(signature);
    PAL_TRY(providerStatus(CryptSignHashW(loaded.hash.get(), AT_KEYEXCHANGE, nullptr, 0, signature.data(), &size)));
    return signature;
}

PalStatus osRsaVerify(ByteView signature, ByteView hash, PalCryptoAlgorithm algorithm, const RsaPublicKey& key) {
    LoadedKey loaded;
    PAL_TRY(loaded.load(rsaPublicBlob(key), PAL_STATUS_INVALID_PARAMETER));
    PAL_TRY(loaded.loadHash(hash, algorithm));
    const bool verified =
        CryptVerifySignatureW(loaded.hash.get(), signature.data(), sizeOf(signature), loaded.key.get(), nullptr, 0);
    return verified ? PAL_STATUS_SUCCESS : palFail(PAL_STATUS_VERIFY_FAILED);
}

}  // namespace ksr
