#include "pal/crypto/aes.h"

#include <bit>

namespace ksr {
namespace {

using State = std::array<uint32_t, 4>;  // a big-endian word for each column

// Multiplication by x in the field of 256 elements.
constexpr uint8_t doubled(uint8_t value) { return static_cast<uint8_t>(value << 1 ^ (value & 0x80 ? 0x1B : 0)); }

// Each byte's inverse in the field, through the affine map. The powers of 3 reach every byte but 0.
constexpr auto kSBox = [] {
    constexpr size_t kOrder = 255;
    constexpr uint8_t kAffineConstant = 0x63;
    std::array<uint8_t, kOrder> powers{1};
    for (size_t i = 1; i < kOrder; ++i) powers[i] = powers[i - 1] ^ doubled(powers[i - 1]);

    std::array<uint8_t, 256> box{kAffineConstant};
    for (size_t i = 0; i < kOrder; ++i) {
        const uint8_t inverse = powers[(kOrder - i) % kOrder];
        box[powers[i]] = kAffineConstant;
        for (int turn = 0; turn <= 4; ++turn) box[powers[i]] ^= std::rotl(inverse, turn);
    }
    return box;
}();

// SubBytes and MixColumns for a byte of the first row. The other rows' tables are rotations of it.
constexpr auto kRoundTable = [] {
    std::array<uint32_t, 256> table{};
    for (size_t i = 0; i < table.size(); ++i) {
        const uint32_t once = kSBox[i];
        const uint32_t twice = doubled(kSBox[i]);
        table[i] = twice << 24 | once << 16 | once << 8 | (twice ^ once);
    }
    return table;
}();

uint8_t byteInRow(uint32_t column, int row) { return static_cast<uint8_t>(column >> (24 - 8 * row)); }

uint32_t substituted(uint32_t word) {
    uint32_t result = 0;
    for (int row = 0; row < 4; ++row) result = result << 8 | kSBox[byteInRow(word, row)];
    return result;
}

// One round, in which `spread` gives what a byte of the first row adds to its column.
template <class Spread>
State round(const State& state, const uint32_t* roundKey, Spread spread) {
    State next;
    for (int column = 0; column < 4; ++column) {
        next[column] = roundKey[column];
        for (int row = 0; row < 4; ++row) {
            next[column] ^= std::rotr(spread(byteInRow(state[(column + row) % 4], row)), 8 * row);
        }
    }
    return next;
}

void increment(ByteSpan counter) {
    for (size_t i = counter.size(); i-- > 0;) {
        if (++counter[i] != 0) return;
    }
}

}  // namespace

Result<AesSchedule> palAesExpandKey(ByteView key) {
    if (!isAesKeyLength(key.size())) return palFail(PAL_STATUS_FAILED);
    const size_t keyWords = key.size() / 4;
    AesSchedule schedule;
    schedule.rounds = static_cast<uint32_t>(keyWords + 6);
    for (size_t i = 0; i < keyWords; ++i) schedule.words[i] = loadU32be(key, 4 * i);

    uint8_t roundConstant = 1;
    for (size_t i = keyWords; i < 4 * (schedule.rounds + 1); ++i) {
        uint32_t word = schedule.words[i - 1];
        if (i % keyWords == 0) {
            word = substituted(std::rotl(word, 8)) ^ uint32_t { roundConstant } << 24;
            roundConstant = doubled(roundConstant);
        } else if (keyWords == 8 && i % keyWords == 4) {
            word = substituted(word);
        }
        schedule.words[i] = schedule.words[i - keyWords] ^ word;
    }
    return schedule;
}

Result<AesSchedule> palAesLoadSchedule(ByteView stored) {
    AesSchedule schedule;
    ByteReader reader(stored);
    for (uint32_t& word : schedule.words) word = reader.u32be();
    schedule.rounds = reader.u32();
    if (schedule.rounds != 10 && schedule.rounds != 12 && schedule.rounds != 14) return palFail(PAL_STATUS_FAILED);
    return schedule;
}

AesBlock palAesEncryptBlock(const AesBlock& input, const AesSchedule& schedule) {
    State state;
    for (size_t column = 0; column < 4; ++column) state[column] = loadU32be(input, 4 * column) ^ schedule.words[column];
    for (size_t i = 1; i < schedule.rounds; ++i) {
        state = round(state, &schedule.words[4 * i], [](uint8_t byte) { return kRoundTable[byte]; });
    }
    state =
        round(state, &schedule.words[4 * schedule.rounds], [](uint8_t byte) { return uint32_t{kSBox[byte]} << 24; });

    AesBlock output;
    for (size_t i = 0; i < output.size(); ++i) output[i] = byteInRow(state[i / 4], i % 4);
    return output;
}

void palAesCtr(ByteSpan data, std::span<uint8_t, kAesBlockSize> counter, const AesSchedule& schedule) {
    AesBlock keyStream{};
    for (size_t i = 0; i < data.size(); ++i) {
        if (i % kAesBlockSize == 0) {
            std::ranges::copy(counter, keyStream.begin());
            keyStream = palAesEncryptBlock(keyStream, schedule);
            increment(counter);
        }
        data[i] ^= keyStream[i % kAesBlockSize];
    }
    wipe(keyStream);
}

}  // namespace ksr
