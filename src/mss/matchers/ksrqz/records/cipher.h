// The cipher of compact records: a variant of TEA in 64-bit cipher feedback mode.
//
// It is obfuscation, not protection: the key is the same for every record of an installation, every record starts from
// the same register, and nothing is authenticated. Whoever stores templates must keep them safe by other means.
#pragma once

#include <bit>
#include <optional>

#include "mss/matchers/ksrqz/context.h"
#include "pal/bytes.h"

namespace ksr::m3 {

// A caller's key, in place of the built-in one.
struct KeyDescriptor {
    KeySource source{};
    // When given, `source` is itself enciphered, starting from this register.
    std::optional<CipherRegister> initialRegister;
};

using TeaKey = std::array<uint32_t, 4>;
using TeaBlock = std::array<uint32_t, 2>;

// 32 rounds. Unlike in the published cipher, the right shifts copy the sign bit; stored records depend on that.
TeaBlock teaEncryptBlock(TeaBlock block, const TeaKey& key);

class BodyCipher {
public:
    explicit BodyCipher(const CipherConstants& constants, const std::optional<KeyDescriptor>& key = std::nullopt);

    // In place. `order` is the record's: it decides how the register's words are laid over the bytes.
    void encipher(ByteSpan body, std::endian order) const { apply(body, order, Direction::kEncipher); }
    void decipher(ByteSpan body, std::endian order) const { apply(body, order, Direction::kDecipher); }

private:
    enum class Direction { kEncipher, kDecipher };

    BodyCipher(const KeySource& source, const KeySource& mask, const CipherRegister& initialRegister);

    static KeySource plainSource(const CipherConstants& constants, const KeyDescriptor& key);
    void apply(ByteSpan body, std::endian order, Direction direction) const;

    TeaKey key_;
    TeaBlock initial_;
};

}  // namespace ksr::m3
