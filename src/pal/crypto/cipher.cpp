/*
 * Checks the arguments of a cipher call and sends it to the provider for ECB and CBC, or to the
 * software AES for counter mode. Both directions share one dispatch on the algorithm. Data is
 * changed in place, and the chaining block or counter is written back for the next call.
 */
#include "pal/crypto/cipher.h"

#include "pal/os/crypto/provider.h"

namespace ksr {
namespace {

constexpr uint32_t kFirstReserved = 7;
constexpr uint32_t kLastReserved = 8;

PalStatus runCounterMode(ByteSpan data, ByteView key, ByteSpan counter) {
    if (counter.size() < kAesBlockSize) return palFail(PAL_STATUS_NULL_ARGUMENT);
    // A key of 4 * 60 + 4 = 244 bytes is taken as a stored schedule, which no raw key length of
    // 16, 24 or 32 can be confused with.
    PAL_TRY_ASSIGN(const AesSchedule schedule,
                   key.size() == AesSchedule::kStoredSize ? palAesLoadSchedule(key) : palAesExpandKey(key));
    palAesCtr(data, counter.first<kAesBlockSize>(), schedule);
    return PAL_STATUS_SUCCESS;
}

PalStatus runBlocks(BlockCipher cipher, bool chained, Direction direction, ByteSpan data, ByteView key, ByteSpan iv) {
    const bool aes = cipher == BlockCipher::Aes;
    const size_t blockSize = aes ? kAesBlockSize : kDesBlockSize;
    if (chained && iv.size() < blockSize) return palFail(PAL_STATUS_NULL_ARGUMENT);
    // An AES key must have an exact length, while a longer DES key is cut to its first 8 bytes
    // below.
    if (aes ? !isAesKeyLength(key.size()) : key.size() < kDesKeySize) return palFail(PAL_STATUS_OS_ERROR);
    if (data.size() % blockSize != 0) return palFail(PAL_STATUS_OS_ERROR);
    // Must come before data.last(blockSize), which needs at least one block. The IV stays as it
    // was.
    if (data.empty()) return PAL_STATUS_SUCCESS;

    // The next IV is the last block of cipher text, which decrypting in place overwrites, so it is
    // saved first. After encrypting it stands at the end of the data.
    const Bytes lastInput = direction == Direction::Decrypt ? copyOf(data.last(blockSize)) : Bytes();
    PAL_TRY(
        osBlockCipher(cipher, direction, aes ? key : key.first(kDesKeySize), iv.first(chained ? blockSize : 0), data));
    if (chained) storeBytes(iv, 0, direction == Direction::Decrypt ? ByteView(lastInput) : data.last(blockSize));
    return PAL_STATUS_SUCCESS;
}

PalStatus run(Direction direction, ByteSpan data, ByteView key, ByteSpan iv, PalCryptoAlgorithm algorithm) {
    switch (algorithm) {
        case PAL_CRYPTO_AES_ECB:
        case PAL_CRYPTO_AES_CBC:
            return runBlocks(BlockCipher::Aes, algorithm == PAL_CRYPTO_AES_CBC, direction, data, key, iv);
        case PAL_CRYPTO_DES_ECB:
        case PAL_CRYPTO_DES_CBC:
            return runBlocks(BlockCipher::Des, algorithm == PAL_CRYPTO_DES_CBC, direction, data, key, iv);
        // The direction is dropped because counter mode XORs the same key stream both ways.
        case PAL_CRYPTO_AES_CTR: return runCounterMode(data, key, iv);
        default: break;
    }
    const bool reserved = algorithm >= kFirstReserved && algorithm <= kLastReserved;
    return palFail(reserved ? PAL_STATUS_NOT_SUPPORTED : PAL_STATUS_INVALID_PARAMETER);
}

}  // namespace

PalStatus palCryptoEncrypt(ByteSpan data, ByteView key, ByteSpan iv, PalCryptoAlgorithm algorithm) {
    return run(Direction::Encrypt, data, key, iv, algorithm);
}

PalStatus palCryptoDecrypt(ByteSpan data, ByteView key, ByteSpan iv, PalCryptoAlgorithm algorithm) {
    return run(Direction::Decrypt, data, key, iv, algorithm);
}

}  // namespace ksr
