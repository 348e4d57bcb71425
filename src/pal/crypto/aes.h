// AES encryption in software (FIPS-197), for the counter mode that CryptoAPI lacks. Use it through pal/crypto/cipher.h.
#pragma once

#include "pal/result.h"
#include "pal/secret.h"

namespace ksr {

inline constexpr size_t kAesBlockSize = 16;
using AesBlock = std::array<uint8_t, kAesBlockSize>;

// How many bytes fill `size` up to whole blocks.
constexpr size_t toWholeAesBlocks(size_t size) { return (kAesBlockSize - size % kAesBlockSize) % kAesBlockSize; }

constexpr bool isAesKeyLength(size_t length) { return length == 16 || length == 24 || length == 32; }

struct AesSchedule {
    static constexpr size_t kMostWords = 60;
    static constexpr size_t kStoredSize = 4 * kMostWords + 4;  // the words, big-endian, then the rounds

    ~AesSchedule() { wipe(spanOf(words.data(), sizeof words)); }

    std::array<uint32_t, kMostWords> words{};
    uint32_t rounds = 0;
};

// These fail with PAL_STATUS_FAILED for what is no key, or no stored schedule.
Result<AesSchedule> palAesExpandKey(ByteView key);
Result<AesSchedule> palAesLoadSchedule(ByteView stored);

AesBlock palAesEncryptBlock(const AesBlock& input, const AesSchedule& schedule);

// In place. The big-endian counter is left at the first block that was not begun.
void palAesCtr(ByteSpan data, std::span<uint8_t, kAesBlockSize> counter, const AesSchedule& schedule);

}  // namespace ksr
