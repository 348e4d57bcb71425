#include "pal/device/transport_worker.h"

#include <algorithm>
#include <utility>

#include "pal/os/device_watch.h"

namespace ksr {
namespace {

// Enough that the pipe always has a read waiting while the sensor streams lines.
constexpr size_t kMaxFingerprintReads = 4;

// How long the host gets to end aborted transfers.
constexpr Millis kAbortWait = 501;

constexpr std::array kAllPipes{UsbPipe::Interrupt, UsbPipe::Request, UsbPipe::Reply, UsbPipe::Fingerprint};

enum : uint32_t {
    kDeviceDoesNotExist = 55,
    kTimedOut = 121,
    kAborted = 995,
    kNotConnected = 1167,
    kCancelled = 1223,
    kInternalError = 1359,
};

// An abort is our own doing and a removal is announced by the system; an interrupt pipe may well stay silent.
bool meansDeviceLost(UsbPipe pipe, uint32_t error) {
    switch (error) {
        case 0:
        case kDeviceDoesNotExist:
        case kAborted:
        case kNotConnected:
        case kCancelled: return false;
        case kTimedOut: return pipe != UsbPipe::Interrupt;
        default: return true;
    }
}

std::vector<UsbPipe> pipesAbortedFor(TransferQueue queue) {
    switch (queue) {
        case TransferQueue::Request: return {UsbPipe::Request};
        case TransferQueue::Reply: return {UsbPipe::Reply};
        case TransferQueue::Event: return {UsbPipe::Request, UsbPipe::Fingerprint, UsbPipe::Interrupt};
        case TransferQueue::Fingerprint: return {UsbPipe::Fingerprint};
        case TransferQueue::Interrupt: return {UsbPipe::Interrupt};
    }
    return {};
}

}  // namespace

TransportWorker::TransportWorker(std::string_view devicePath, std::unique_ptr<WinUsbDevice> usb, Patience patience)
    : devicePath_(devicePath), usb_(std::move(usb)), patience_(patience) {}

bool TransportWorker::queue(TransferQueue queue, std::shared_ptr<QueuedReadRequest> request) {
    {
        const Lock lock(mutex_);
        if (stopping_) return false;
        descr(queue).queued.push_back(TransferElement::create(std::move(request), wake_));
        if (queue == TransferQueue::Fingerprint) fingerprintReadFailed_ = false;
    }
    if (queue != TransferQueue::Reply && queue != TransferQueue::Event) wake_->set();
    return true;
}

bool TransportWorker::running() const {
    const Lock lock(mutex_);
    return !stopping_;
}

void TransportWorker::startFingerprintReads() {
    const Lock lock(mutex_);
    fingerprintStreaming_ = true;
    fingerprintReadFailed_ = false;
    wake_->set();
}

void TransportWorker::flush(TransferQueue queue) {
    Lock lock(mutex_);
    if (stopping_) return;
    if (queue == TransferQueue::Fingerprint) fingerprintStreaming_ = false;
    flushes_.push_back(queue);
    const uint64_t turn = flushesDone_ + flushes_.size();
    wake_->set();
    if (answered_.wait_for(lock, patience_, [&] { return flushesDone_ >= turn || stopped_; })) return;

    // The flush stays on the list: if the worker revives, it aborts what the host still has before it starts more.
    palTrace(PAL_TRACE_LEVEL_ERROR);
    drain(descr(queue));
}

bool TransportWorker::stop() {
    Lock lock(mutex_);
    stopping_ = true;
    wake_->set();
    if (answered_.wait_for(lock, patience_, [&] { return stopped_; })) return true;

    palTrace(PAL_TRACE_LEVEL_ERROR);
    abandoned_ = true;
    drainAll();
    return false;
}

void TransportWorker::run() {
    palGuarded([this] {
        for (Lock lock(mutex_); !stopping_;) {
            if (step(lock)) continue;
            lock.unlock();
            wake_->wait(kForever);
            lock.lock();
        }
    });
    palGuarded([this] { shutDown(); });

    const Lock lock(mutex_);
    drainAll();
    stopped_ = true;
    answered_.notify_all();
}

// One thing at a time, the most urgent first: each may have let callers in.
bool TransportWorker::step(Lock& lock) {
    for (const UsbPipe pipe : kAllPipes) collect(pipe);
    return watchHead(lock) || serveFlush(lock) || reportLoss(lock) || startExchange(lock) ||
           startFingerprintRead(lock) || startInterruptRead(lock);
}

void TransportWorker::collect(UsbPipe pipe) {
    auto& pending = descr(pipe).pending;
    for (; !pending.empty() && !pending.front()->withHost(); pending.pop_front()) {
        if (!pending.front()->lossReported()) judgeError(pipe, pending.front()->error());
        const bool done = pending.front()->conclude(pipe);
        if (!done) palTrace(PAL_TRACE_LEVEL_WARNING);
        if (pipe == UsbPipe::Fingerprint) fingerprintReadFailed_ = !done;
    }
}

void TransportWorker::judgeError(UsbPipe pipe, uint32_t error) {
    const bool alreadyReported = pipe == UsbPipe::Reply && std::exchange(requestFailed_, false);
    if (!meansDeviceLost(pipe, error) || alreadyReported) return;
    deviceLost_ = true;
    if (pipe == UsbPipe::Request) requestFailed_ = true;
}

bool TransportWorker::watchHead(Lock& lock) {
    const auto& pending = descr(UsbPipe::Fingerprint).pending;
    if (pending.empty() || !pending.front()->headJustEnded()) return false;
    TransferElement& element = *pending.front();
    if (element.headError() == kInternalError) {
        deviceLost_ = true;
        element.noteLossReported();
    }
    if (!element.headIsWhole()) return true;

    // A swipe has begun, and the sensor must not doze off in the middle of it.
    element.advance(TransferState::HeadArrived);
    lock.unlock();
    palTolerate(usb_->setSuspendDelay(kForever));
    lock.lock();
    return true;
}

bool TransportWorker::serveFlush(Lock& lock) {
    if (flushes_.empty()) return false;
    DriverDescr& queue = descr(flushes_.front());
    recall(lock, pipesAbortedFor(flushes_.front()), {&queue, 1});
    drain(queue);
    flushes_.pop_front();
    ++flushesDone_;
    answered_.notify_all();
    return true;
}

bool TransportWorker::reportLoss(Lock& lock) {
    if (!std::exchange(deviceLost_, false)) return false;
    lock.unlock();
    palReportDeviceLost(devicePath_);
    usb_->reportLossToHost();
    lock.lock();
    return true;
}

bool TransportWorker::startExchange(Lock& lock) {
    const DriverDescr& requests = descr(UsbPipe::Request);
    const DriverDescr& replies = descr(UsbPipe::Reply);
    if (requests.queued.empty() || !requests.pending.empty() || !replies.pending.empty()) return false;
    startNext(lock, UsbPipe::Request);
    // Even after a refused write, or this reply's buffer would be paired with the next request.
    if (!replies.queued.empty()) startNext(lock, UsbPipe::Reply);
    return true;
}

bool TransportWorker::startFingerprintRead(Lock& lock) {
    const DriverDescr& reads = descr(UsbPipe::Fingerprint);
    if (!fingerprintStreaming_ || fingerprintReadFailed_) return false;
    if (reads.queued.empty() || reads.pending.size() >= kMaxFingerprintReads) return false;
    startNext(lock, UsbPipe::Fingerprint);
    return true;
}

bool TransportWorker::startInterruptRead(Lock& lock) {
    const DriverDescr& reads = descr(UsbPipe::Interrupt);
    if (reads.queued.empty() || !reads.pending.empty()) return false;
    startNext(lock, UsbPipe::Interrupt);
    return true;
}

void TransportWorker::startNext(Lock& lock, UsbPipe pipe) {
    // Pending before it is started, so that a caller who gives up on us finds it.
    DriverDescr& queue = descr(pipe);
    const Element element = queue.pending.emplace_back(queue.queued.front());
    queue.queued.pop_front();

    lock.unlock();
    const bool accepted = element->start(*usb_, pipe);
    lock.lock();

    if (!accepted) {
        palTrace(PAL_TRACE_LEVEL_WARNING);
        element->advance(TransferState::Failed);
        std::erase(queue.pending, element);
    } else if (element->isSplit()) {
        element->advance(TransferState::SplitStarted);
    }
}

// Aborts the pipes, and gives the host a while to hand back what the queues have with it.
void TransportWorker::recall(Lock& lock, std::span<const UsbPipe> pipes, std::span<const DriverDescr> awaited) {
    std::vector<Element> elements;
    for (const DriverDescr& queue : awaited)
        elements.insert(elements.end(), queue.pending.begin(), queue.pending.end());

    lock.unlock();
    for (const UsbPipe pipe : pipes) palTolerate(usb_->abortPipe(pipe));
    const Deadline deadline(kAbortWait);
    while (std::ranges::any_of(elements, &TransferElement::withHost) && !deadline.passed()) {
        wake_->wait(deadline.remaining());
    }
    lock.lock();
}

void TransportWorker::shutDown() {
    Lock lock(mutex_);
    stopping_ = true;
    // After a close that gave up on us, the interface may be gone or serve another transport.
    if (abandoned_) return;

    // A pipe with nothing pending is aborted too, as the host may hold what an earlier flush gave up on.
    recall(lock, kAllPipes, queues_);
    lock.unlock();
    usb_->close();
}

void TransportWorker::drain(DriverDescr& queue) {
    for (auto* list : {&queue.pending, &queue.queued}) {
        for (const Element& element : *list) element->advance(TransferState::Flushed);
        list->clear();
    }
}

void TransportWorker::drainAll() {
    for (DriverDescr& queue : queues_) drain(queue);
}

TransportWorker::DriverDescr& TransportWorker::descr(UsbPipe pipe) {
    constexpr std::array kQueueOfPipe{TransferQueue::Request, TransferQueue::Reply, TransferQueue::Fingerprint,
                                      TransferQueue::Interrupt};
    return descr(kQueueOfPipe[static_cast<size_t>(pipe)]);
}

}  // namespace ksr
