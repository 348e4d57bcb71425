#include "pal/device/transfer.h"

#include "pal/secret.h"

namespace ksr {
namespace {

// Shows in a dump which bytes the sensor never wrote.
constexpr uint8_t kUnreadFill = 0xAB;

}  // namespace

std::shared_ptr<QueuedReadRequest> QueuedReadRequest::toWrite(Bytes data, std::shared_ptr<PalEvent> changed) {
    return std::make_shared<QueuedReadRequest>(std::move(data), std::move(changed), Mode::Whole);
}

std::shared_ptr<QueuedReadRequest> QueuedReadRequest::toRead(size_t size, std::shared_ptr<PalEvent> changed,
                                                             Mode mode) {
    return std::make_shared<QueuedReadRequest>(Bytes(size, kUnreadFill), std::move(changed), mode);
}

QueuedReadRequest::QueuedReadRequest(Bytes buffer, std::shared_ptr<PalEvent> changed, Mode mode)
    : buffer_(std::move(buffer)), changed_(std::move(changed)), mode_(mode) {}

QueuedReadRequest::~QueuedReadRequest() { wipe(buffer_); }

ByteSpan QueuedReadRequest::data() {
    switch (state()) {
        case TransferState::Done: return mutableSlice(buffer_, 0, transferred_);
        case TransferState::HeadArrived: return mutableSlice(buffer_, 0, kHeadSize);
        default: return {};
    }
}

void QueuedReadRequest::advance(TransferState state, size_t transferred) {
    if (finished()) return;
    transferred_ = transferred;
    state_ = state;
    if (changed_) changed_->set();
}

}  // namespace ksr
