/*
 * Packs scan lines for the flash ring, tests for room and stores them. Both the test and the store
 * split the bytes with beforeWrap, so they reach the same addresses. The store checks nothing
 * itself: call ringHasRoom first, with the same length.
 */
#include "sim/firmware/flash_ring.h"

#include "sim/firmware/security/primitives.h"
#include "sim/swipe/line.h"

namespace ksr::sim {
namespace {

constexpr uint8_t kRingBitDepth = 4;
constexpr uint8_t kErased = 0xFF;

// `last` is itself part of the ring: with `next` at 0x1FF0 and `last` at 0x1FFF, 16 bytes fit
// before the wrap.
size_t beforeWrap(const ScanRequest::Ring& ring, size_t length) {
    return std::min<size_t>(length, ring.last - ring.next + 1);
}

}  // namespace

Bytes ringLinesOf(ByteView lines, size_t lineSize) {
    ByteWriter packed;
    for (size_t at = 0; at < lines.size(); at += lineSize) {
        ByteReader line(slice(lines, at, lineSize));
        const size_t start = packed.size();
        packed.bytes(line.bytes(kLineHeaderSize)).written()[start + kLineFlagsAt] = kRingBitDepth;
        for (size_t pair = 0; pair < kSamplesPerLine / 2; ++pair) {
            const uint8_t first = line.u8();
            packed.u8(packedPixels(first, line.u8()));
        }
        packed.padTo(start + kRingLineSize);
    }
    return packed.take();
}

bool ringHasRoom(const ScanRequest::Ring& ring, size_t length, const FlashChip& flash) {
    const bool inFlash = ring.first <= ring.next && ring.next <= ring.last && ring.last < flash.size();
    // The range must hold before beforeWrap subtracts. One byte always stays free, so the wrapped
    // part ends short of `next`.
    if (!inFlash || length > ring.last - ring.first) return false;
    const size_t head = beforeWrap(ring, length);
    return allAre(flash.peek(ring.next, head), kErased) && allAre(flash.peek(ring.first, length - head), kErased);
}

void ringStore(const ScanRequest::Ring& ring, ByteView data, FlashChip& flash) {
    const size_t head = beforeWrap(ring, data.size());
    flash.poke(ring.next, data.first(head));
    flash.poke(ring.first, data.subspan(head));
}

}  // namespace ksr::sim
