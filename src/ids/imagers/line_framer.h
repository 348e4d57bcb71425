// Finds the raw lines in a stream that arrives in chunks. Where the chunks are cut makes no difference, and bytes that
// belong to no line are skipped.
#pragma once

#include <optional>

#include "pal/bytes.h"

namespace ksr {

class LineFramer {
public:
    static constexpr size_t kLongestLine = 1000;

    // A sensor that falls behind sends some lines with fewer bits a sample, and so shorter. `fullDepth` is the bits of
    // a line of `lineSize` bytes, or 0 when every line has that size.
    LineFramer(size_t lineSize, uint32_t fullDepth);

    // Takes the next line off `chunk`; the view is valid until the next call. Without a whole line, it takes all and
    // keeps the beginning of one for the next chunk.
    std::optional<ByteView> next(ByteView& chunk);

private:
    size_t lengthOf(ByteView start) const;
    std::optional<ByteView> completeCarry(ByteView& chunk);

    size_t lineSize_;
    uint32_t fullDepth_;
    Bytes carry_;
    size_t carried_ = 0;
};

}  // namespace ksr
