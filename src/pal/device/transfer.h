// A buffer on its way to or from a sensor.
#pragma once

#include <atomic>
#include <memory>

#include "pal/bytes.h"
#include "pal/event.h"

namespace ksr {

// The transport's five queues.
enum class TransferQueue {
    Request,      // commands; one is written when the exchange before it has ended
    Reply,        // one is read for each request that is written, so queue it first
    Event,        // no pipe serves it: its buffers wait until they are flushed
    Fingerprint,  // up to four reads at once, from palSensorStartFingerprintReads until the next flush
    Interrupt,
};
inline constexpr size_t kTransferQueueCount = 5;

enum class TransferState : uint16_t {
    Done = 0,
    Queued = 1,  // also before it is queued
    Failed = 2,
    Flushed = 3,
    SplitStarted = 8,  // both reads of a split transfer are under way
    HeadArrived = 9,   // its head is there, and the rest still under way
};

constexpr bool isFinal(TransferState state) {
    return state == TransferState::Done || state == TransferState::Failed || state == TransferState::Flushed;
}

// Owns its bytes, and is shared between its maker and the transport: the maker may let go at any time, and the bytes
// live for as long as the host can touch them. They are wiped at the end. It is queued once. Any thread may ask for
// the state; `changed` is set after every change of it.
class QueuedReadRequest {
public:
    static constexpr size_t kHeadSize = 64;

    // Split reads the first kHeadSize bytes of a longer fingerprint buffer apart, to learn early that a swipe began.
    enum class Mode { Whole, Split };

    static std::shared_ptr<QueuedReadRequest> toWrite(Bytes data, std::shared_ptr<PalEvent> changed);
    static std::shared_ptr<QueuedReadRequest> toRead(size_t size, std::shared_ptr<PalEvent> changed,
                                                     Mode mode = Mode::Whole);
    QueuedReadRequest(Bytes buffer, std::shared_ptr<PalEvent> changed, Mode mode);
    ~QueuedReadRequest();

    TransferState state() const { return state_; }
    bool finished() const { return isFinal(state()); }
    size_t size() const { return buffer_.size(); }

    // The bytes that are the maker's to use and change: all that was transferred when Done, the head when
    // HeadArrived, and none otherwise.
    ByteSpan data();

private:
    friend class TransferElement;

    // Ignored once the state is final. The transport calls it from one thread at a time.
    void advance(TransferState state, size_t transferred);

    Bytes buffer_;
    const std::shared_ptr<PalEvent> changed_;
    const Mode mode_;
    size_t transferred_ = 0;  // published by state_
    std::atomic<TransferState> state_ = TransferState::Queued;
};

}  // namespace ksr
