// The lines of one swipe that were worth keeping, by age, each with what is known of the finger's motion at that time.
#pragma once

#include "ids/imagers/ring.h"
#include "ids/imagers/setup.h"

namespace ksr {

// Where one of the sensor's rows found again what the other had seen.
struct MotionEstimate {
    uint8_t delay = 0;        // accepted lines earlier
    int8_t shift = 0;         // pixels to the side
    uint8_t correlation = 0;  // 128 for a perfect match
};

// One estimate for each direction.
using MotionEstimates = std::array<MotionEstimate, 2>;

struct RowRecord {
    uint16_t counter = 0;
    uint8_t gap = 0;         // the step of the counter when the sensor left lines out before this one, otherwise 0
    bool estimated = false;  // the sensor sent `motion` along
    MotionEstimates motion = {};
};

// The steps from one reading of the line counter to a later one.
inline uint32_t counterDifference(uint16_t later, uint16_t earlier) { return static_cast<uint16_t>(later - earlier); }

// Two samples a byte, the first in the high half. `packed` may be the start of `samples`.
void packFourBits(ByteView samples, ByteSpan packed);

class RowStore {
public:
    // The memory that one row is reckoned to take.
    static size_t rowSize(size_t sampleCount, bool packed);

    // A packed store keeps the upper four bits of each sample.
    RowStore(size_t capacity, size_t sampleCount, bool packed);

    size_t size() const { return rows_.size(); }
    const RowRecord& record(size_t age) const { return rows_[age].record; }
    // As many of the row's samples as `samples` has room for.
    void read(size_t age, ByteSpan samples) const;

    // A full store keeps the end of the swipe: it gives up its oldest row, or refuses an older one.
    void addNewest(const RowRecord& record, ByteView samples);
    void addOldest(const RowRecord& record, ByteView samples);
    void averageInto(size_t age, ByteView samples);
    void dropOldest(size_t count) { rows_.dropOldest(count); }

private:
    struct Row {
        RowRecord record;
        Bytes data;
    };

    void write(Row& row, ByteView samples) const;

    size_t sampleCount_;
    bool packed_;
    IrRing<Row> rows_;
};

}  // namespace ksr
