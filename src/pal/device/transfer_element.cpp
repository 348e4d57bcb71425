#include "pal/device/transfer_element.h"

#include <list>
#include <mutex>
#include <utility>

namespace ksr {
namespace {

constexpr size_t kHeadSize = QueuedReadRequest::kHeadSize;

// Elements that were let go under the host. Never destroyed: the host may outlast even the unloading of the library.
class Orphans {
public:
    static void release(TransferElement* element) {
        const std::lock_guard lock(mutex_);
        if (element->withHost()) {
            palGuarded([&] { adopt(element); });
        } else {
            delete element;
        }
        freeReturned();
    }

private:
    static void adopt(TransferElement* element) {
        if (!elements_) elements_ = new List;
        elements_->emplace_back(element);
    }

    static void freeReturned() {
        if (!elements_) return;
        elements_->remove_if([](const auto& element) { return !element->withHost(); });
        if (elements_->empty()) delete std::exchange(elements_, nullptr);
    }

    using List = std::list<std::unique_ptr<TransferElement>>;
    static inline std::mutex mutex_;
    static inline List* elements_ = nullptr;
};

}  // namespace

std::shared_ptr<TransferElement> TransferElement::create(std::shared_ptr<QueuedReadRequest> request,
                                                         const std::shared_ptr<IoEvent>& event) {
    return {new TransferElement(std::move(request), event), Orphans::release};
}

TransferElement::TransferElement(std::shared_ptr<QueuedReadRequest> request, const std::shared_ptr<IoEvent>& event)
    : request_(std::move(request)), event_(event), body_(event) {}

bool TransferElement::start(const WinUsbDevice& usb, UsbPipe pipe) {
    ByteSpan buffer = request_->buffer_;
    if (pipe == UsbPipe::Fingerprint && request_->mode_ == QueuedReadRequest::Mode::Split &&
        buffer.size() > kHeadSize) {
        headTaken_ = usb.startTransfer(pipe, buffer.first(kHeadSize), head_.emplace(event_));
        if (!headTaken_) return false;
        buffer = buffer.subspan(kHeadSize);
    }
    bodyTaken_ = usb.startTransfer(pipe, buffer, body_);
    return bodyTaken_;
}

bool TransferElement::withHost() const {
    return (headTaken_ && head_->status() == Overlapped::kPending) ||
           (bodyTaken_ && body_.status() == Overlapped::kPending);
}

bool TransferElement::headJustEnded() {
    return headTaken_ && head_->status() != Overlapped::kPending && !std::exchange(headSeen_, true);
}

uint32_t TransferElement::error() const {
    const uint32_t bodyError = body_.status();
    return bodyError == 0 && isSplit() ? headError() : bodyError;
}

bool TransferElement::conclude(UsbPipe pipe) {
    std::optional<size_t> count;
    if (error() == 0) count = pipe == UsbPipe::Request ? bytesWritten() : gatherBytesRead();
    request_->advance(count ? TransferState::Done : TransferState::Failed, count.value_or(0));
    return count.has_value();
}

std::optional<size_t> TransferElement::bytesWritten() const {
    // Some hosts report no count for a write.
    const size_t reported = body_.transferred();
    if (reported != 0 && reported < request_->size()) return std::nullopt;
    return request_->size();
}

std::optional<size_t> TransferElement::gatherBytesRead() {
    const size_t headRoom = isSplit() ? kHeadSize : 0;
    const size_t headCount = isSplit() ? head_->transferred() : 0;
    const size_t bodyCount = body_.transferred();
    if (headCount > headRoom || bodyCount > request_->size() - headRoom) return std::nullopt;
    if (headCount < headRoom) {
        // Close the gap behind a short head.
        const ByteView body = slice(request_->buffer_, headRoom, bodyCount);
        std::copy(body.begin(), body.end(), request_->buffer_.data() + headCount);
    }
    return headCount + bodyCount;
}

}  // namespace ksr
