// Memory that the library hands to an application, which gives it back through ksrBufferFree.
#pragma once

#include <cstdlib>
#include <new>

#include "ksr/types.h"
#include "pal/bytes.h"

namespace ksr {

// Never null, even for no bytes. Make it last, once nothing else can fail.
inline KsrBuffer copyForCaller(ByteView bytes) {
    auto* const block = static_cast<uint8_t*>(std::malloc(std::max<size_t>(bytes.size(), 1)));
    if (!block) throw std::bad_alloc();
    std::copy(bytes.begin(), bytes.end(), block);
    return {static_cast<uint32_t>(bytes.size()), block};
}

inline void freeCallerBuffer(void* block) { std::free(block); }

// Empty for a null record or null data.
inline ByteView viewOf(const KsrBuffer* buffer) { return buffer ? viewOf(buffer->data, buffer->length) : ByteView(); }

}  // namespace ksr
