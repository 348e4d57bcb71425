#include "mss/matchers/ksrqz/records/foreground_codec.h"

#include <bit>

namespace ksr::m3 {
namespace {

// How a column differs from the one in the row before.
enum ColumnCode : uint8_t { kSame = 0, kOneLess = 1, kOneMore = 2, kValueFollows = 3 };
constexpr int kCodeBits = 2;

// A row without foreground has these columns, and the next row is coded against them.
struct Columns {
    uint8_t first = kMapColumns;
    uint8_t last = kMapColumns - 1;

    bool empty() const { return first == kMapColumns; }
};

Columns columnsOf(uint32_t row) {
    if (row == 0) return {};
    return {static_cast<uint8_t>(std::countr_zero(row)), static_cast<uint8_t>(std::bit_width(row) - 1)};
}

// Up to 8 bits at a time, the most significant first.
class BitWriter {
public:
    explicit BitWriter(ByteWriter& bytes) : bytes_(bytes) {}

    void put(uint32_t value, int bits) {
        pending_ = pending_ << bits | value;
        count_ += bits;
        if (count_ < 8) return;
        count_ -= 8;
        bytes_.u8(static_cast<uint8_t>(pending_ >> count_));
    }
    void flush() {
        if (count_ > 0) put(0, 8 - count_);
    }

private:
    ByteWriter& bytes_;
    uint32_t pending_ = 0;
    int count_ = 0;
};

class BitReader {
public:
    explicit BitReader(ByteReader& bytes) : bytes_(bytes) {}

    uint8_t take(int bits) {
        if (count_ < bits) {
            pending_ = pending_ << 8 | bytes_.u8();
            count_ += 8;
        }
        count_ -= bits;
        return static_cast<uint8_t>(pending_ >> count_ & ((1u << bits) - 1));
    }

private:
    ByteReader& bytes_;
    uint32_t pending_ = 0;
    int count_ = 0;
};

void writeValue(BitWriter& bits, uint8_t column) {
    bits.put(kValueFollows, kCodeBits);
    bits.put(column, 8);
}

void writeColumn(BitWriter& bits, uint8_t column, uint8_t previous) {
    switch (column - previous) {
        case 0: return bits.put(kSame, kCodeBits);
        case -1: return bits.put(kOneLess, kCodeBits);
        case 1: return bits.put(kOneMore, kCodeBits);
        default: return writeValue(bits, column);
    }
}

uint8_t readColumn(BitReader& bits, uint8_t previous) {
    switch (bits.take(kCodeBits)) {
        case kSame: return previous;
        case kOneLess: return static_cast<uint8_t>(previous - 1);
        case kOneMore: return static_cast<uint8_t>(previous + 1);
        default: return bits.take(8);
    }
}

}  // namespace

Outcome<Bytes> writeForegroundMap(const ForegroundMap& map) {
    uint8_t firstRow = 0;
    while (firstRow < kMapRows && map[firstRow] == 0) ++firstRow;
    if (firstRow == kMapRows) return Status::kInternalError;
    uint8_t lastRow = kMapRows - 1;
    while (map[lastRow] == 0) --lastRow;

    Columns previous = columnsOf(map[firstRow]);
    ByteWriter writer;
    writer.u8(firstRow).u8(lastRow).u8(previous.first).u8(previous.last);
    BitWriter bits(writer);
    for (int row = firstRow + 1; row <= lastRow; ++row) {
        const Columns columns = columnsOf(map[row]);
        if (columns.empty()) {
            writeValue(bits, columns.first);
        } else {
            writeColumn(bits, columns.first, previous.first);
            writeColumn(bits, columns.last, previous.last);
        }
        previous = columns;
    }
    bits.flush();
    return writer.take();
}

Status readForegroundMap(ByteReader& reader, ForegroundMap& map) {
    const int firstRow = reader.u8();
    const int lastRow = reader.u8();
    Columns columns{reader.u8(), reader.u8()};
    if (firstRow > lastRow) return Status::kBadMinutiaeRecord;

    BitReader bits(reader);
    for (int row = firstRow; row <= lastRow; ++row) {
        if (row > firstRow) {
            columns.first = readColumn(bits, columns.first);
            if (!columns.empty()) columns.last = readColumn(bits, columns.last);
        }
        if (columns.first > kMapColumns || columns.last >= kMapColumns) return Status::kBadMinutiaeRecord;
        if (columns.empty()) {
            columns = {};
        } else if (row < kMapRows) {
            map[row] = mapRowSpanning(columns.first, columns.last);
        }
    }
    return Status::kOk;
}

}  // namespace ksr::m3
