#include "ksr/crypto.h"

#include "ksr/api/exported.h"
#include "pal/crypto/cipher.h"
#include "pal/crypto/context.h"
#include "pal/crypto/hash.h"
#include "pal/crypto/random.h"

using namespace ksr;

namespace {

using Cipher = PalStatus (*)(ByteSpan data, ByteView key, ByteSpan iv, PalCryptoAlgorithm algorithm);

PalStatus checkCall(std::initializer_list<const void*> required) {
    PAL_TRY(palCryptoCheckContext());
    return std::ranges::count(required, nullptr) > 0 ? PAL_STATUS_NULL_ARGUMENT : PAL_STATUS_SUCCESS;
}

PalStatus deliver(const Result<SecretBytes>& result, void* destination) {
    PAL_TRY(result);
    storeBytes(spanOf(destination, result->size()), 0, *result);
    return PAL_STATUS_SUCCESS;
}

// Works on a copy: the caller's buffers may overlap, and a failure leaves the output as it was.
PalStatus runCipher(Cipher cipher, const void* input, uint32_t length, void* output, uint32_t* outputLength,
                    const void* key, uint32_t keyLength, void* iv, PalCryptoAlgorithm algorithm) {
    PAL_TRY(checkCall({input, output, outputLength, key}));
    const bool des = algorithm == PAL_CRYPTO_DES_ECB || algorithm == PAL_CRYPTO_DES_CBC;
    SecretBytes data = secretCopyOf(viewOf(input, length));
    PAL_TRY(cipher(data, viewOf(key, des ? kDesKeySize : keyLength), spanOf(iv, des ? kDesBlockSize : kAesBlockSize),
                   algorithm));
    *outputLength = length;
    return deliver(std::move(data), output);
}

}  // namespace

PalStatus palCryptoEncrypt(const void* input, uint32_t inputLength, void* output, uint32_t* outputLength,
                           const void* key, uint32_t keyLength, void* iv, PalCryptoAlgorithm algorithm) {
    return exported([&] {
        return runCipher(ksr::palCryptoEncrypt, input, inputLength, output, outputLength, key, keyLength, iv,
                         algorithm);
    });
}

PalStatus palCryptoDecrypt(const void* input, uint32_t inputLength, void* output, uint32_t* outputLength,
                           const void* key, uint32_t keyLength, void* iv, PalCryptoAlgorithm algorithm) {
    return exported([&] {
        return runCipher(ksr::palCryptoDecrypt, input, inputLength, output, outputLength, key, keyLength, iv,
                         algorithm);
    });
}

PalStatus palCryptoDigest(const void* data, uint32_t length, void* digest, PalCryptoAlgorithm algorithm) {
    return exported([&] {
        PAL_TRY(checkCall({digest}));
        if (!data && length > 0) return palFail(PAL_STATUS_NULL_ARGUMENT);
        return deliver(palCryptoDigest(viewOf(data, length), algorithm), digest);
    });
}

PalStatus palCryptoRng(void* buffer, uint32_t length) {
    return exported([&] {
        PAL_TRY(checkCall({buffer}));
        return palCryptoRng(spanOf(buffer, length));
    });
}

PalStatus palCryptoPBKDF2(const void* password, uint32_t passwordLength, const void* salt, uint32_t saltLength,
                          uint32_t iterations, void* key, uint32_t keyLength) {
    return exported([&] {
        PAL_TRY(checkCall({password, salt, key}));
        return deliver(
            palCryptoPBKDF2(viewOf(password, passwordLength), viewOf(salt, saltLength), iterations, keyLength), key);
    });
}
