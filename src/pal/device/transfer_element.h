// A queued request as the transport holds it: with the records through which the host reports on it.
#pragma once

#include <memory>
#include <optional>

#include "pal/device/transfer.h"
#include "pal/device/win_usb.h"
#include "pal/os/overlapped.h"

namespace ksr {

// The transport's worker starts and inspects it. Its request is advanced under the transport's lock.
class TransferElement {
public:
    // An element that is let go while the host still has its transfer is set aside, and freed some time after the
    // host has ended it. So no way of giving up on a transfer can free memory under the host.
    static std::shared_ptr<TransferElement> create(std::shared_ptr<QueuedReadRequest> request,
                                                   const std::shared_ptr<IoEvent>& event);

    // False if the host refuses; of a split read it may have taken the head all the same.
    bool start(const WinUsbDevice& usb, UsbPipe pipe);

    bool isSplit() const { return head_.has_value(); }
    bool withHost() const;

    // True once, at the first look after the head has ended.
    bool headJustEnded();
    bool headIsWhole() const { return head_->transferred() == QueuedReadRequest::kHeadSize; }
    uint32_t headError() const { return head_->status(); }

    // For a transfer that has ended: 0, or the system's error code.
    uint32_t error() const;

    // The worker has already told of the device's loss that this transfer showed, and must not tell of it again.
    void noteLossReported() { lossReported_ = true; }
    bool lossReported() const { return lossReported_; }

    // Makes the request Done, or Failed after an error or a byte count that cannot be right. Says whether it is Done.
    bool conclude(UsbPipe pipe);

    void advance(TransferState state) { request_->advance(state, 0); }

private:
    TransferElement(std::shared_ptr<QueuedReadRequest> request, const std::shared_ptr<IoEvent>& event);

    std::optional<size_t> bytesWritten() const;
    std::optional<size_t> gatherBytesRead();

    const std::shared_ptr<QueuedReadRequest> request_;
    const std::shared_ptr<IoEvent> event_;
    Overlapped body_;
    std::optional<Overlapped> head_;
    bool headTaken_ = false;  // by the host; a record that it refused says nothing
    bool bodyTaken_ = false;
    bool headSeen_ = false;
    bool lossReported_ = false;
};

}  // namespace ksr
