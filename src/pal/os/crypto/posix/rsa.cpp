// libcrypto's cipher texts and signatures are big-endian, so each is reversed on its way in or out.
#include <openssl/core_names.h>
#include <openssl/rsa.h>

#include <bit>

#include "pal/os/crypto/posix/libcrypto.h"

namespace ksr {
namespace {

using Number = Owned<BIGNUM*, BN_clear_free>;
using Key = Owned<EVP_PKEY*, EVP_PKEY_free>;
using Operation = Owned<EVP_PKEY_CTX*, EVP_PKEY_CTX_free>;

// Indexed in step with RsaNumbers::secrets and rsaSecretSize. Import and export both go by this
// order, so a change here must be made there too.
constexpr std::array<const char*, kRsaSecretCount> kSecretNames{
    OSSL_PKEY_PARAM_RSA_FACTOR1,   OSSL_PKEY_PARAM_RSA_FACTOR2,      OSSL_PKEY_PARAM_RSA_EXPONENT1,
    OSSL_PKEY_PARAM_RSA_EXPONENT2, OSSL_PKEY_PARAM_RSA_COEFFICIENT1, OSSL_PKEY_PARAM_RSA_D};

// A number as a parameter. Those are in the host's byte order, which is that of our numbers.
OSSL_PARAM parameter(const char* name, ByteView number) {
    // The parameter only points at the caller's bytes, which must therefore stay in place until
    // the import is done. The cast is there because OpenSSL's constructor takes a non-const
    // pointer.
    static_assert(std::endian::native == std::endian::little);
    return OSSL_PARAM_construct_BN(name, const_cast<uint8_t*>(number.data()), number.size());
}

// Without secrets the key is public. Null when libcrypto refuses it.
Key importKey(const RsaPublicKey& publicKey, std::span<const SecretBytes> secrets) {
    // The exponent's own bytes serve as a number, which works because the host is little-endian.
    std::vector parameters{parameter(OSSL_PKEY_PARAM_RSA_N, publicKey.modulus),
                           parameter(OSSL_PKEY_PARAM_RSA_E, viewOf(&publicKey.exponent, sizeof publicKey.exponent))};
    for (size_t i = 0; i < secrets.size(); ++i) parameters.push_back(parameter(kSecretNames[i], secrets[i]));
    parameters.push_back(OSSL_PARAM_construct_end());

    const Operation import(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    EVP_PKEY* key = nullptr;
    if (import && EVP_PKEY_fromdata_init(import.get()) > 0) {
        // The selection has to match the list: a key pair is asked for only when the private
        // numbers are in it.
        EVP_PKEY_fromdata(import.get(), &key, secrets.empty() ? EVP_PKEY_PUBLIC_KEY : EVP_PKEY_KEYPAIR,
                          parameters.data());
    }
    return Key(key);
}

// Null on failure. The padding is PKCS #1 v1.5 unless one asks for another.
Operation begin(int (*initialise)(EVP_PKEY_CTX*), const RsaPublicKey& publicKey,
                std::span<const SecretBytes> secrets = {}) {
    const Key key = importKey(publicKey, secrets);
    // The context takes its own reference to the key, so the local one may go when this function
    // returns.
    Operation operation(key ? EVP_PKEY_CTX_new(key.get(), nullptr) : nullptr);
    // These functions report failure as 0 or as a negative number, so a plain test for zero would
    // miss some failures.
    if (operation && initialise(operation.get()) <= 0) operation.reset();
    return operation;
}

PalStatus exportNumber(const Key& key, const char* name, ByteSpan destination) {
    BIGNUM* number = nullptr;
    // Given a null pointer, OpenSSL allocates the number, and from then on it is ours to free.
    PAL_TRY(providerStatus(EVP_PKEY_get_bn_param(key.get(), name, &number)));
    const Number owner(number);
    // Writes little-endian and fills up with zeros to the size of the destination, so a number
    // with leading zero bytes keeps its fixed width. One that does not fit is a failure.
    return providerStatus(BN_bn2lebinpad(number, destination.data(), static_cast<int>(destination.size())) > 0);
}

}  // namespace

Result<RsaNumbers> osRsaGenerate(uint32_t bits) {
    const Key key(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", size_t{bits}));
    PAL_TRY(providerStatus(key != nullptr));
    // The exponent is not read back from the key: kRsaUsualExponent has to be the one that the key
    // generation uses by default. For 2048 bits the modulus takes 256 bytes.
    RsaNumbers numbers{{kRsaUsualExponent, Bytes(bits / 8)}};
    PAL_TRY(exportNumber(key, OSSL_PKEY_PARAM_RSA_N, numbers.publicKey.modulus));
    for (size_t i = 0; i < kRsaSecretCount; ++i) {
        numbers.secrets[i].resize(rsaSecretSize(i, bits / 8));
        PAL_TRY(exportNumber(key, kSecretNames[i], numbers.secrets[i]));
    }
    return numbers;
}

Result<Bytes> osRsaEncrypt(ByteView data, const RsaPublicKey& key) {
    const Operation operation = begin(EVP_PKEY_encrypt_init, key);
    // Goes in as the room in the buffer and comes back as the length written.
    size_t size = key.modulus.size();
    Bytes cipherText(size);
    PAL_TRY(providerStatus(operation &&
                           EVP_PKEY_encrypt(operation.get(), cipherText.data(), &size, data.data(), data.size()) > 0));
    return reversedCopyOf(ByteView(cipherText).first(size));
}

Result<SecretBytes> osRsaDecrypt(ByteView cipherText, const RsaNumbers& key) {
    const Operation operation = begin(EVP_PKEY_decrypt_init, key.publicKey, key.secrets);
    PAL_TRY(providerStatus(operation != nullptr));
    // From 3.2 on, libcrypto answers bad padding with random bytes unless told to fail as CryptoAPI does.
    unsigned implicitRejection = 0;
    const OSSL_PARAM options[]{OSSL_PARAM_construct_uint("implicit-rejection", &implicitRejection),
                               OSSL_PARAM_construct_end()};
    // The answer is ignored, as a libcrypto that does not know the option has nothing to switch
    // off. It must follow the init call in begin(), which sets up the operation that takes it.
    EVP_PKEY_CTX_set_params(operation.get(), options);

    // The padding takes at least 11 bytes, so the plain text fits in a buffer of the cipher text's
    // size, and is cut to its length afterwards.
    size_t size = cipherText.size();
    SecretBytes data(size);
    PAL_TRY(providerStatus(EVP_PKEY_decrypt(operation.get(), data.data(), &size, reversedCopyOf(cipherText).data(),
                                            cipherText.size()) > 0));
    data.resize(size);
    return data;
}

Result<Bytes> osRsaSign(ByteView hash, PalCryptoAlgorithm algorithm, const RsaNumbers& key) {
    const Operation operation = begin(EVP_PKEY_sign_init, key.publicKey, key.secrets);
    if (!operation) return palFail(PAL_STATUS_INVALID_PARAMETER);
    size_t size = key.publicKey.modulus.size();
    Bytes signature(size);
    // The data is already a hash and is not hashed again. Naming the digest tells libcrypto which
    // length to expect and how to label the hash inside the padding.
    PAL_TRY(providerStatus(EVP_PKEY_CTX_set_signature_md(operation.get(), digestOf(algorithm)) > 0 &&
                           EVP_PKEY_sign(operation.get(), signature.data(), &size, hash.data(), hash.size()) > 0));
    return reversedCopyOf(ByteView(signature).first(size));
}

PalStatus osRsaVerify(ByteView signature, ByteView hash, PalCryptoAlgorithm algorithm, const RsaPublicKey& key) {
    const Operation operation = begin(EVP_PKEY_verify_init, key);
    if (!operation) return palFail(PAL_STATUS_INVALID_PARAMETER);
    PAL_TRY(providerStatus(EVP_PKEY_CTX_set_signature_md(operation.get(), digestOf(algorithm)) > 0));
    const int verdict =
        EVP_PKEY_verify(operation.get(), reversedCopyOf(signature).data(), signature.size(), hash.data(), hash.size());
    // 0 means a mismatch and a negative number another error, so only 1 may count as valid.
    return verdict == 1 ? PAL_STATUS_SUCCESS : palFail(PAL_STATUS_VERIFY_FAILED);
}

}  // namespace ksr
