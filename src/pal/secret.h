// Memory for keys and other secrets: it is wiped when it is given back, on every path.
#pragma once

#include <memory>

#include "pal/bytes.h"

namespace ksr {

// Overwrites with zeros, in a way that the compiler may not drop.
inline void wipe(ByteSpan secret) {
    volatile uint8_t* const bytes = secret.data();
    for (size_t i = 0; i < secret.size(); ++i) bytes[i] = 0;
}

// Compares in a time that does not depend on where the bytes differ.
inline bool sameSecret(ByteView a, ByteView b) {
    if (a.size() != b.size()) return false;
    volatile uint8_t difference = 0;
    for (size_t i = 0; i < a.size(); ++i) difference = difference | (a[i] ^ b[i]);
    return difference == 0;
}

template <class T>
struct WipingAllocator {
    using value_type = T;

    WipingAllocator() = default;
    template <class U>
    WipingAllocator(const WipingAllocator<U>&) {}

    T* allocate(size_t count) { return std::allocator<T>().allocate(count); }
    void deallocate(T* block, size_t count) {
        wipe(spanOf(block, count * sizeof(T)));
        std::allocator<T>().deallocate(block, count);
    }
    bool operator==(const WipingAllocator&) const = default;
};

// Also wipes the blocks that it leaves behind as it grows.
using SecretBytes = std::vector<uint8_t, WipingAllocator<uint8_t>>;
using SecretWriter = BasicByteWriter<SecretBytes>;

inline SecretBytes secretCopyOf(ByteView bytes) { return {bytes.begin(), bytes.end()}; }

// A secret of fixed size, zero at first.
template <size_t N>
struct SecretArray : std::array<uint8_t, N> {
    SecretArray() : std::array<uint8_t, N>{} {}
    SecretArray(const SecretArray&) = default;
    SecretArray& operator=(const SecretArray&) = default;
    ~SecretArray() { wipe(*this); }
};

}  // namespace ksr
