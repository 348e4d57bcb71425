// The reads of one GET_PRINT, and the chunks that they have brought. A read is queued again when its chunk is taken,
// so no more data is ever held than the reads have room for. Pumping thread only.
#pragma once

#include <deque>

#include "ids/session.h"
#include "scs/sensor_reads.h"

namespace ksr {

class CaptureBufferPool {
public:
    struct Chunk {
        Bytes data;
        bool last;
    };

    // `onRead` hands what it wants to keep to putFilled. No read is queued again once `budget` bytes were asked for.
    CaptureBufferPool(const ImageSession& session, ScsReadCompletion onRead, std::optional<uint64_t> budget = {})
        : sensor_(*session.sensor),
          count_(session.bufferCount),
          size_(session.bufferSize),
          onRead_(std::move(onRead)),
          budget_(budget) {}

    uint32_t bufferSize() const { return size_; }

    PalStatus queueReads();
    void putFilled(ByteView data, bool last);
    // The oldest chunk.
    std::optional<Chunk> takeFilled();

private:
    PalStatus queueRead(bool first);

    ScsSensor& sensor_;
    const uint32_t count_;
    const uint32_t size_;
    const ScsReadCompletion onRead_;
    std::optional<uint64_t> budget_;
    std::deque<Chunk> filled_;
    bool ended_ = false;
};

}  // namespace ksr
