// The one way to read and write bytes with a layout. Numbers are little-endian unless the name ends in "be".
//
// Header-only and free of the rest of the platform layer, so that the engines and the simulator can use it too.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace ksr {

using Bytes = std::vector<uint8_t>;
using ByteView = std::span<const uint8_t>;
using ByteSpan = std::span<uint8_t>;

// A caller's pointer and length as a view. A null pointer gives an empty one.
inline ByteView viewOf(const void* data, size_t size) { return {static_cast<const uint8_t*>(data), data ? size : 0}; }
inline ByteSpan spanOf(void* data, size_t size) { return {static_cast<uint8_t*>(data), data ? size : 0}; }

inline ByteView viewOf(std::string_view text) { return viewOf(text.data(), text.size()); }
inline std::string_view textOf(ByteView bytes) { return {reinterpret_cast<const char*>(bytes.data()), bytes.size()}; }
inline Bytes copyOf(ByteView bytes) { return {bytes.begin(), bytes.end()}; }
inline Bytes reversedCopyOf(ByteView bytes) { return {bytes.rbegin(), bytes.rend()}; }
inline bool sameBytes(ByteView a, ByteView b) { return std::equal(a.begin(), a.end(), b.begin(), b.end()); }

// Whether `length` bytes at `offset` lie within `size` bytes. Cannot wrap.
constexpr bool fitsWithin(uint64_t offset, uint64_t length, uint64_t size) {
    return offset <= size && length <= size - offset;
}

// Reads outside data from front to back. A read past the end gives zeros or an empty view, and so does every later
// one: parse a whole record, then ask ok() once, before acting on any of it.
class ByteReader {
public:
    explicit ByteReader(ByteView data) : data_(data) {}

    bool ok() const { return ok_; }
    size_t position() const { return position_; }
    size_t remaining() const { return data_.size() - position_; }
    bool atEnd() const { return remaining() == 0; }

    uint8_t u8() { return static_cast<uint8_t>(little(1)); }
    uint16_t u16() { return static_cast<uint16_t>(little(2)); }
    uint32_t u24() { return static_cast<uint32_t>(little(3)); }
    uint32_t u32() { return static_cast<uint32_t>(little(4)); }
    uint64_t u64() { return little(8); }
    uint16_t u16be() { return static_cast<uint16_t>(big(2)); }
    uint32_t u24be() { return static_cast<uint32_t>(big(3)); }
    uint32_t u32be() { return static_cast<uint32_t>(big(4)); }
    uint64_t u64be() { return big(8); }

    // A view into the data, not a copy.
    ByteView bytes(size_t count) {
        if (count > remaining()) {
            fail();
            return {};
        }
        position_ += count;
        return data_.subspan(position_ - count, count);
    }
    ByteView rest() { return bytes(remaining()); }

    template <size_t N>
    std::array<uint8_t, N> array() {
        std::array<uint8_t, N> copy{};
        const ByteView source = bytes(N);
        std::copy(source.begin(), source.end(), copy.begin());
        return copy;
    }

    ByteReader& skip(size_t count) {
        bytes(count);
        return *this;
    }
    ByteReader& seek(size_t position) {
        if (ok_) position_ = 0;
        return skip(position);
    }

    // Also for a parser that finds the content wrong.
    void fail() {
        ok_ = false;
        position_ = data_.size();
    }

private:
    uint64_t little(size_t width) {
        const ByteView field = bytes(width);
        uint64_t value = 0;
        for (size_t i = field.size(); i-- > 0;) value = value << 8 | field[i];
        return value;
    }
    uint64_t big(size_t width) {
        uint64_t value = 0;
        for (const uint8_t byte : bytes(width)) value = value << 8 | byte;
        return value;
    }

    ByteView data_;
    size_t position_ = 0;
    bool ok_ = true;
};

// Builds bytes from front to back, growing as needed: ByteWriter().u8(code).u16(length).bytes(data).take().
template <class Buffer>
class BasicByteWriter {
public:
    BasicByteWriter& u8(uint8_t value) { return little(value, 1); }
    BasicByteWriter& u16(uint16_t value) { return little(value, 2); }
    BasicByteWriter& u24(uint32_t value) { return little(value, 3); }
    BasicByteWriter& u32(uint32_t value) { return little(value, 4); }
    BasicByteWriter& u64(uint64_t value) { return little(value, 8); }
    BasicByteWriter& u16be(uint16_t value) { return big(value, 2); }
    BasicByteWriter& u24be(uint32_t value) { return big(value, 3); }
    BasicByteWriter& u32be(uint32_t value) { return big(value, 4); }
    BasicByteWriter& u64be(uint64_t value) { return big(value, 8); }

    BasicByteWriter& bytes(ByteView data) {
        buffer_.insert(buffer_.end(), data.begin(), data.end());
        return *this;
    }
    BasicByteWriter& text(std::string_view text) { return bytes(viewOf(text)); }  // no terminator
    BasicByteWriter& fill(size_t count, uint8_t value = 0) { return padTo(size() + count, value); }
    BasicByteWriter& padTo(size_t length, uint8_t value = 0) {
        if (length > size()) buffer_.resize(length, value);
        return *this;
    }

    size_t size() const { return buffer_.size(); }
    // What was written so far, to hash it or to fill in a length. Valid until the next write.
    ByteSpan written() { return buffer_; }
    Buffer take() { return std::move(buffer_); }

private:
    BasicByteWriter& little(uint64_t value, size_t width) {
        for (size_t i = 0; i < width; ++i) buffer_.push_back(static_cast<uint8_t>(value >> 8 * i));
        return *this;
    }
    BasicByteWriter& big(uint64_t value, size_t width) {
        for (size_t i = width; i-- > 0;) buffer_.push_back(static_cast<uint8_t>(value >> 8 * i));
        return *this;
    }

    Buffer buffer_;
};

using ByteWriter = BasicByteWriter<Bytes>;

// Fields at fixed places of a buffer whose size is already known to be right. A place outside it is our own mistake
// and throws; for lengths that come from outside, use ByteReader or fitsWithin.

template <class Byte>
std::span<Byte> checkedSlice(std::span<Byte> data, size_t offset, size_t length) {
    if (!fitsWithin(offset, length, data.size())) throw std::out_of_range("field outside its buffer");
    return data.subspan(offset, length);
}

inline ByteView slice(ByteView data, size_t offset, size_t length) { return checkedSlice(data, offset, length); }
inline ByteSpan mutableSlice(ByteSpan data, size_t offset, size_t length) { return checkedSlice(data, offset, length); }

inline uint16_t loadU16(ByteView data, size_t offset) { return ByteReader(slice(data, offset, 2)).u16(); }
inline uint32_t loadU32(ByteView data, size_t offset) { return ByteReader(slice(data, offset, 4)).u32(); }
inline uint16_t loadU16be(ByteView data, size_t offset) { return ByteReader(slice(data, offset, 2)).u16be(); }
inline uint32_t loadU32be(ByteView data, size_t offset) { return ByteReader(slice(data, offset, 4)).u32be(); }

inline void storeBytes(ByteSpan data, size_t offset, ByteView value) {
    std::copy(value.begin(), value.end(), mutableSlice(data, offset, value.size()).begin());
}
inline void storeU16(ByteSpan data, size_t offset, uint16_t value) {
    storeBytes(data, offset, std::array{static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)});
}
inline void storeU32(ByteSpan data, size_t offset, uint32_t value) {
    storeU16(data, offset + 2, static_cast<uint16_t>(value >> 16));
    storeU16(data, offset, static_cast<uint16_t>(value));
}
inline void storeU16be(ByteSpan data, size_t offset, uint16_t value) {
    storeBytes(data, offset, std::array{static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)});
}
inline void storeU32be(ByteSpan data, size_t offset, uint32_t value) {
    storeU16be(data, offset + 2, static_cast<uint16_t>(value));
    storeU16be(data, offset, static_cast<uint16_t>(value >> 16));
}

}  // namespace ksr
