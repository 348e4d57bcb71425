// A buffer that the library allocates for its caller.
#pragma once

#include <string>

#include "ksr/ksr.h"
#include "pal/bytes.h"

namespace ksr::test {

struct CallerOwned : KsrBuffer {
    CallerOwned() : KsrBuffer{} {}
    CallerOwned(const CallerOwned&) = delete;
    ~CallerOwned() { ::ksrBufferFree(data); }

    ByteView view() const { return viewOf(data, length); }
    std::string text() const { return std::string(textOf(view())); }
};

}  // namespace ksr::test
