#include "ids/imagers/row_store.h"

namespace ksr {
namespace {

size_t dataSize(size_t sampleCount, bool packed) { return packed ? (sampleCount + 1) / 2 : sampleCount; }

}  // namespace

void packFourBits(ByteView samples, ByteSpan packed) {
    for (size_t i = 0; i < samples.size(); i += 2) {
        const uint8_t second = i + 1 < samples.size() ? samples[i + 1] : 0;
        packed[i / 2] = static_cast<uint8_t>((samples[i] & kUpperFourBits) | second >> 4);
    }
}

size_t RowStore::rowSize(size_t sampleCount, bool packed) {
    return (kLineHeaderSize + dataSize(sampleCount, packed) + 3) / 4 * 4;
}

RowStore::RowStore(size_t capacity, size_t sampleCount, bool packed)
    : sampleCount_(sampleCount), packed_(packed), rows_(capacity, {{}, Bytes(dataSize(sampleCount, packed))}) {}

void RowStore::read(size_t age, ByteSpan samples) const {
    const Bytes& data = rows_[age].data;
    const size_t count = std::min(samples.size(), sampleCount_);
    if (!packed_) return storeBytes(samples, 0, slice(data, 0, count));
    for (size_t i = 0; i < count; ++i) samples[i] = (data[i / 2] << i % 2 * 4) & kUpperFourBits;
}

void RowStore::write(Row& row, ByteView samples) const {
    if (packed_) return packFourBits(samples.first(sampleCount_), row.data);
    storeBytes(row.data, 0, samples.first(sampleCount_));
}

void RowStore::addNewest(const RowRecord& record, ByteView samples) {
    Row& row = rows_.pushNewest();
    row.record = record;
    write(row, samples);
}

void RowStore::addOldest(const RowRecord& record, ByteView samples) {
    if (Row* row = rows_.pushOldest()) {
        row->record = record;
        write(*row, samples);
    }
}

void RowStore::averageInto(size_t age, ByteView samples) {
    std::array<uint8_t, kMostSamples> mean{};
    read(age, mean);
    for (size_t i = 0; i < sampleCount_; ++i) mean[i] = static_cast<uint8_t>((mean[i] + samples[i]) / 2);
    write(rows_[age], mean);
}

}  // namespace ksr
