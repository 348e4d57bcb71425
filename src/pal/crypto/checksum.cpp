/*
 * Computes CRC-32 eight bytes at a time from tables built at compile time, and Adler-32 in runs
 * that put off the modulo. Both accept an earlier result as their start, and palCryptoChecksum
 * picks one of them by algorithm.
 */
#include "pal/crypto/checksum.h"

namespace ksr {
namespace {

constexpr uint32_t kCrcPolynomial = 0xEDB88320;
constexpr size_t kCrcStride = 8;

// Table n holds what a byte does to the register when n more bytes follow it.
constexpr auto kCrcTables = [] {
    std::array<std::array<uint32_t, 256>, kCrcStride> tables{};
    for (uint32_t byte = 0; byte < 256; ++byte) {
        uint32_t crc = byte;
        for (auto& table : tables) {
            for (int bit = 0; bit < 8; ++bit) crc = crc >> 1 ^ (crc & 1 ? kCrcPolynomial : 0);
            table[byte] = crc;
        }
    }
    return tables;
}();

constexpr uint32_t kAdlerModulus = 65521;
// With both sums at 65520 and all bytes 255, sumOfSums reaches 5553 * 65520 + 255 * 5552 * 5553 /
// 2 = 4294690200, just below 2^32.
constexpr size_t kAdlerRun = 5552;  // the most bytes whose sums cannot overflow

}  // namespace

uint32_t palCryptoCrc32(ByteView data, uint32_t initial) {
    // Undoes the inversion of the return below, so an earlier result becomes the register again.
    uint32_t crc = ~initial;
    for (; data.size() >= kCrcStride; data = data.subspan(kCrcStride)) {
        uint32_t next = 0;
        // The first byte has seven more of its stride behind it and so uses table 7; the last uses
        // table 0. After four bytes the old register is shifted out, and the rest index by data
        // alone.
        for (size_t i = 0; i < kCrcStride; ++i, crc >>= 8)
            next ^= kCrcTables[kCrcStride - 1 - i][(crc ^ data[i]) & 0xFF];
        crc = next;
    }
    for (const uint8_t byte : data) crc = crc >> 8 ^ kCrcTables[0][(crc ^ byte) & 0xFF];
    return ~crc;
}

uint32_t palCryptoAdler32(ByteView data, uint32_t initial) {
    uint32_t sum = initial & 0xFFFF;
    uint32_t sumOfSums = initial >> 16;
    for (ByteReader reader(data); !reader.atEnd();) {
        for (const uint8_t byte : reader.bytes(std::min(reader.remaining(), kAdlerRun))) {
            sum += byte;
            sumOfSums += sum;
        }
        sum %= kAdlerModulus;
        sumOfSums %= kAdlerModulus;
    }
    return sumOfSums << 16 | sum;
}

Result<uint32_t> palCryptoChecksum(uint32_t initial, ByteView data, PalCryptoAlgorithm algorithm) {
    if (algorithm == PAL_CRYPTO_CRC32) return palCryptoCrc32(data, initial);
    if (algorithm == PAL_CRYPTO_ADLER32) return palCryptoAdler32(data, initial);
    return palFail(PAL_STATUS_INVALID_PARAMETER);
}

}  // namespace ksr
