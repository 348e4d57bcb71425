#include "mss/matchers/ksrm1/map_codec.h"

namespace ksr::m1 {
namespace {

// A byte below 0x80 is one cell. From there on, the top three bits say what follows and the rest are a count.
enum Code : uint8_t {
    kRepeat = 0x80,
    kDeltas = 0xA0,
    kEmptyCells = 0xC0,  // with a count of 0: the rest of the row
    kEmptyRows = 0xE0,   // with a count of 0: the rest of the map
};
constexpr int kCountMask = 0x1F;
constexpr size_t kLongestRun = kCountMask + 1;
constexpr uint8_t kEmptyLiteral = 126;
constexpr int kDeltaBias = 8;  // a nibble holds -8 to 7

bool isEmpty(uint8_t cell) { return cell == kNoOrientation; }
bool isOrientation(uint8_t cell) { return cell < kHalfTurn; }

template <class Fits>
size_t leading(ByteView cells, Fits fits) {
    return static_cast<size_t>(std::ranges::find_if_not(cells, fits) - cells.begin());
}

// The steps from cell to cell, biased, for as long as they fit a nibble.
Bytes leadingDeltas(uint8_t previous, ByteView cells) {
    Bytes deltas;
    for (const uint8_t cell : cells) {
        const int biased = asOrientation(cell - previous + kDeltaBias);
        if (biased >= 2 * kDeltaBias) break;
        deltas.push_back(static_cast<uint8_t>(biased));
        previous = cell;
    }
    return deltas;
}

// Writes one code for the start of a stretch of orientations, and gives the number of cells that it covers.
size_t encodeOrientations(uint8_t previous, ByteView cells, ByteWriter& out) {
    if (isOrientation(previous)) {
        const size_t repeats = std::min(leading(cells, [&](uint8_t cell) { return cell == previous; }), kLongestRun);
        if (repeats >= 2) {
            out.u8(static_cast<uint8_t>(kRepeat + repeats - 1));
            return repeats;
        }
        const Bytes deltas = leadingDeltas(previous, cells);
        const size_t pairs = std::min(deltas.size() / 2, kLongestRun);
        if (pairs >= 2) {
            out.u8(static_cast<uint8_t>(kDeltas + pairs - 1));
            for (size_t i = 0; i < pairs; ++i) out.u8(static_cast<uint8_t>(deltas[2 * i] << 4 | deltas[2 * i + 1]));
            return 2 * pairs;
        }
    }
    out.u8(cells.front());
    return 1;
}

// Codes a row up to its last cell that is not empty, and tells whether that was its end.
bool encodeRow(ByteView cells, ByteWriter& out) {
    uint8_t previous = kEmptyLiteral;
    while (!cells.empty()) {
        const size_t empty = leading(cells, isEmpty);
        if (empty == cells.size()) return false;
        size_t coded = 1;
        if (empty >= 2) {
            coded = std::min(empty, kLongestRun);
            out.u8(static_cast<uint8_t>(kEmptyCells + coded - 1));
        } else if (isOrientation(cells.front())) {
            coded = encodeOrientations(previous, cells.first(leading(cells, isOrientation)), out);
        } else {
            out.u8(empty == 1 ? kEmptyLiteral : cells.front() == kHalfTurn ? uint8_t{kHalfTurn} : kFlat);
        }
        previous = cells[coded - 1];
        cells = cells.subspan(coded);
    }
    return true;
}

// Fills one row, which starts empty. Gives the number of further rows that its last code leaves empty.
int decodeRow(ByteReader& in, ByteSpan cells, int rowsBelow) {
    size_t column = 0;
    uint8_t previous = kNoOrientation;
    const auto put = [&](int cell, int count = 1) {
        previous = static_cast<uint8_t>(cell);
        if (!fitsWithin(column, count, cells.size())) return in.fail();
        while (count-- > 0) cells[column++] = previous;
    };
    const auto putDelta = [&](int nibble) {
        if (!isOrientation(previous)) return in.fail();
        put(asOrientation(previous + nibble - kDeltaBias));
    };

    while (column < cells.size() && in.ok()) {
        const uint8_t code = in.u8();
        const int count = code & kCountMask;
        switch (code - count) {
            case kRepeat: put(previous, count + 1); break;
            case kDeltas:
                for (const uint8_t pair : in.bytes(count + 1)) {
                    putDelta(pair >> 4);
                    putDelta(pair & 0x0F);
                }
                break;
            case kEmptyCells:
                if (count == 0) return 0;
                put(kNoOrientation, count + 1);
                break;
            case kEmptyRows:
                if (count > rowsBelow) in.fail();
                return count == 0 ? rowsBelow : count;
            default: put(code == kEmptyLiteral ? kNoOrientation : code);
        }
    }
    return 0;
}

}  // namespace

Bytes m1EncodeOrientationMap(const Image& map) {
    const auto width = static_cast<size_t>(map.width());
    ByteWriter out;
    out.u8(static_cast<uint8_t>(map.width() - 1)).u8(static_cast<uint8_t>(map.height() - 1));
    for (ByteView rest = map.pixels(); !rest.empty();) {
        const bool rowFilled = encodeRow(rest.first(width), out);
        rest = rest.subspan(width);
        if (rowFilled) continue;

        const size_t empty = leading(rest, isEmpty);
        if (empty == rest.size()) return out.u8(kEmptyRows).take();
        const size_t emptyRows = std::min<size_t>(empty / width, kCountMask);
        out.u8(static_cast<uint8_t>(emptyRows == 0 ? size_t{kEmptyCells} : kEmptyRows + emptyRows));
        rest = rest.subspan(emptyRows * width);
    }
    return out.take();
}

Image m1DecodeOrientationMap(ByteReader& in) {
    const int columns = in.u8() + 1;
    const int rows = in.u8() + 1;
    if (columns > kLargestMapSide || rows > kLargestMapSide) in.fail();

    Image map(columns, rows, kNoOrientation);
    for (int row = 0; row < rows && in.ok(); ++row) {
        row += decodeRow(in, {map.row(row), static_cast<size_t>(columns)}, rows - 1 - row);
    }
    return map;
}

}  // namespace ksr::m1
