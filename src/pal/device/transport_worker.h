// The heart of a sensor's transport: its five queues, and the loop that moves them over the pipes.
#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>

#include "pal/device/transfer_element.h"

namespace ksr {

// run() is the worker thread; the rest is for any other. Only the worker calls the host, and never under the lock, so
// a host that hangs can stop the worker but no caller.
class TransportWorker {
public:
    // How long a caller waits for the worker before it does without. In real time, since what it measures is whether
    // a thread still runs.
    using Patience = std::chrono::milliseconds;
    static constexpr Patience kPatience{5000};

    TransportWorker(std::string_view devicePath, std::unique_ptr<WinUsbDevice> usb, Patience patience = kPatience);

    const WinUsbDevice& usb() const { return *usb_; }

    // False once the worker has ended.
    bool queue(TransferQueue queue, std::shared_ptr<QueuedReadRequest> request);
    bool running() const;

    void startFingerprintReads();
    void flush(TransferQueue queue);

    // Ends every transfer, and says whether run() has returned or is about to.
    bool stop();

    void run();

private:
    using Element = std::shared_ptr<TransferElement>;
    using Lock = std::unique_lock<std::mutex>;

    struct DriverDescr {
        std::deque<Element> queued;
        std::deque<Element> pending;  // started, oldest first
    };

    DriverDescr& descr(TransferQueue queue) { return queues_[static_cast<size_t>(queue)]; }
    // A pipe's own queue.
    DriverDescr& descr(UsbPipe pipe);

    // These run on the worker, with the lock held, and say whether they found something to do.
    bool step(Lock& lock);
    bool watchHead(Lock& lock);
    bool serveFlush(Lock& lock);
    bool reportLoss(Lock& lock);
    bool startExchange(Lock& lock);
    bool startFingerprintRead(Lock& lock);
    bool startInterruptRead(Lock& lock);

    void collect(UsbPipe pipe);
    void startNext(Lock& lock, UsbPipe pipe);
    void judgeError(UsbPipe pipe, uint32_t error);
    void recall(Lock& lock, std::span<const UsbPipe> pipes, std::span<const DriverDescr> awaited);
    void shutDown();
    void drain(DriverDescr& queue);
    void drainAll();

    const std::string devicePath_;
    const std::unique_ptr<WinUsbDevice> usb_;
    const std::shared_ptr<IoEvent> wake_ = std::make_shared<IoEvent>();  // set by callers and by the host
    const Patience patience_;

    mutable std::mutex mutex_;
    std::array<DriverDescr, kTransferQueueCount> queues_;
    std::deque<TransferQueue> flushes_;  // asked for, oldest first
    uint64_t flushesDone_ = 0;
    std::condition_variable answered_;  // a flush is done, or the worker has stopped
    bool stopped_ = false;
    bool stopping_ = false;
    bool abandoned_ = false;  // by a stop() that ran out of patience
    bool fingerprintStreaming_ = false;
    bool fingerprintReadFailed_ = false;  // no more are started until the caller asks again
    bool requestFailed_ = false;          // and lost the device, so its reply need not lose it again
    bool deviceLost_ = false;             // and not yet reported
};

}  // namespace ksr
