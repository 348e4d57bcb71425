// What the builders write a request's parameters with: a SecretWriter that knows fields of fixed size, and remembers
// when something did not fit.
#pragma once

#include "scs/commands/request.h"

namespace ksr {

class RequestWriter {
public:
    explicit RequestWriter(ScsWorkItemId id) : id_(id) {}

    RequestWriter& u8(size_t value) {
        writer_.u8(static_cast<uint8_t>(value));
        return require(value <= 0xFF);
    }
    RequestWriter& u16(size_t value) {
        writer_.u16(static_cast<uint16_t>(value));
        return require(value <= 0xFFFF);
    }
    RequestWriter& u32(size_t value) {
        writer_.u32(static_cast<uint32_t>(value));
        return *this;
    }
    RequestWriter& words(std::span<const uint32_t> values) {
        for (const uint32_t value : values) u32(value);
        return *this;
    }

    // No command carries more than a 16-bit length can tell.
    RequestWriter& data(ByteView bytes) {
        writer_.bytes(bytes);
        return require(bytes.size() <= 0xFFFF);
    }
    // Filled up with zeros.
    RequestWriter& field(ByteView bytes, size_t size) {
        const size_t end = writer_.size() + size;
        writer_.bytes(bytes).padTo(end);
        return require(bytes.size() <= size);
    }
    // Zeros up to that offset of the request, whose byte 0 is the wire code.
    RequestWriter& at(size_t offset) {
        writer_.padTo(offset - 1);
        return *this;
    }

    // For parameters that always fit.
    ScsCommandRequest request() { return scsCommandAlloc(id_, writer_.written()); }
    Result<ScsCommandRequest> checked() {
        if (!fits_) return palFail(PAL_STATUS_INVALID_PARAMETER);
        return request();
    }

private:
    RequestWriter& require(bool fits) {
        fits_ = fits_ && fits;
        return *this;
    }

    const ScsWorkItemId id_;
    SecretWriter writer_;
    bool fits_ = true;
};

}  // namespace ksr
