#include "mss/matchers/ksrqz/records/cipher.h"

namespace ksr::m3 {
namespace {

constexpr int kRounds = 32;
constexpr uint32_t kDelta = 0x9E3779B9;

uint32_t mix(uint32_t word, uint32_t sum, uint32_t firstKey, uint32_t secondKey) {
    const auto shifted = static_cast<uint32_t>(static_cast<int32_t>(word) >> 5);
    return ((word << 4) + firstKey) ^ (word + sum) ^ (shifted + secondKey);
}

}  // namespace

TeaBlock teaEncryptBlock(TeaBlock block, const TeaKey& key) {
    uint32_t sum = 0;
    for (int round = 0; round < kRounds; ++round) {
        sum += kDelta;
        block[0] += mix(block[1], sum, key[0], key[1]);
        block[1] += mix(block[0], sum, key[2], key[3]);
    }
    return block;
}

BodyCipher::BodyCipher(const CipherConstants& constants, const std::optional<KeyDescriptor>& key)
    : BodyCipher(key ? plainSource(constants, *key) : constants.keySource, constants.keyMask,
                 constants.initialRegister) {}

BodyCipher::BodyCipher(const KeySource& source, const KeySource& mask, const CipherRegister& initialRegister)
    : initial_{loadU32(initialRegister, 0), loadU32(initialRegister, 4)} {
    for (size_t i = 0; i < key_.size(); ++i) key_[i] = loadU32(source, 4 * i) ^ loadU32(mask, 4 * i);
}

KeySource BodyCipher::plainSource(const CipherConstants& constants, const KeyDescriptor& key) {
    KeySource source = key.source;
    if (key.initialRegister) {
        BodyCipher(constants.descriptorKeySource, constants.keyMask, *key.initialRegister)
            .decipher(source, std::endian::little);
    }
    return source;
}

void BodyCipher::apply(ByteSpan body, std::endian order, Direction direction) const {
    TeaBlock feedback = initial_;
    for (size_t i = 0; i < body.size(); ++i) {
        if (i % sizeof feedback == 0) feedback = teaEncryptBlock(feedback, key_);
        uint32_t& word = feedback[i / 4 % 2];
        const size_t shift = 8 * (order == std::endian::little ? i % 4 : 3 - i % 4);

        const uint8_t input = body[i];
        body[i] ^= static_cast<uint8_t>(word >> shift);
        // The plain byte turns the register's byte into the enciphered one.
        word ^= uint32_t{direction == Direction::kEncipher ? input : body[i]} << shift;
    }
}

}  // namespace ksr::m3
