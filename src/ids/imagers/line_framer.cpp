#include "ids/imagers/line_framer.h"

#include "flex/line_layout.h"

namespace ksr {
namespace {

bool isLineTag(uint8_t byte) { return byte == kDataLineTag || byte == kClosingLineTag; }

// A marker in the last byte counts: its tag may be in the next chunk.
ByteView fromFirstMarker(ByteView data) {
    for (size_t i = 0; i < data.size(); ++i) {
        if (data[i] == kLineMarker && (i + 1 == data.size() || isLineTag(data[i + 1]))) return data.subspan(i);
    }
    return {};
}

ByteView takeFrom(ByteView& data, size_t count) {
    const ByteView taken = data.first(std::min(count, data.size()));
    data = data.subspan(taken.size());
    return taken;
}

}  // namespace

LineFramer::LineFramer(size_t lineSize, uint32_t fullDepth)
    : lineSize_(std::clamp(lineSize, kLineHeaderSize, kLongestLine)),
      fullDepth_(fullDepth),
      carry_(paddedLineSize(lineSize_)) {}

// The length of the line that begins so, or of its header while that is incomplete.
size_t LineFramer::lengthOf(ByteView start) const {
    if (start.size() < kLineHeaderSize) return kLineHeaderSize;
    const uint32_t depth = LineHeader::parse(start).bitsPerPixel;
    if (depth == 0 || depth >= fullDepth_) return lineSize_;
    return paddedLineSize((lineSize_ - kLineHeaderSize) / (fullDepth_ / depth));
}

std::optional<ByteView> LineFramer::next(ByteView& chunk) {
    if (carried_ == 1 && !chunk.empty() && !isLineTag(chunk.front())) carried_ = 0;
    if (carried_ == 0) {
        chunk = fromFirstMarker(chunk);
        if (const size_t length = lengthOf(chunk); length <= chunk.size()) return takeFrom(chunk, length);
    }
    return completeCarry(chunk);
}

std::optional<ByteView> LineFramer::completeCarry(ByteView& chunk) {
    for (;;) {
        const ByteView line = slice(carry_, 0, carried_);
        const size_t missing = lengthOf(line) - carried_;
        if (missing == 0) {
            carried_ = 0;
            return line;
        }
        if (chunk.empty()) return std::nullopt;
        const ByteView more = takeFrom(chunk, missing);
        storeBytes(carry_, carried_, more);
        carried_ += more.size();
    }
}

}  // namespace ksr
