#include "sim/firmware/security/wrapping.h"

#include "sim/firmware/security/primitives.h"

namespace ksr::sim {
namespace {

Bytes tagOf(ByteView key, ByteView data, ByteView context) {
    Bytes tag = hmacOf(hmacOf(key, {context}), {data});
    tag.resize(kWrappingOverhead);
    return tag;
}

}  // namespace

Bytes wrap(ByteView key, ByteView data, ByteView context) {
    const Bytes tag = tagOf(key, data, context);
    return joined({tag, ctr(key, tag).encrypt(data)});
}

std::optional<Bytes> unwrap(ByteView key, ByteView wrapped, ByteView context) {
    if (wrapped.size() < kWrappingOverhead) return std::nullopt;
    const ByteView tag = wrapped.first(kWrappingOverhead);
    Bytes data = ctr(key, tag).decrypt(wrapped.subspan(kWrappingOverhead));
    if (!sameBytes(tag, tagOf(key, data, context))) return std::nullopt;
    return data;
}

}  // namespace ksr::sim
