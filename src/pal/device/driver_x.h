// The USB transport of one open sensor: a TransportWorker, and the thread that runs it.
#pragma once

#include <thread>

#include "pal/device/transport_worker.h"

namespace ksr {

class DriverX {
public:
    static Result<std::unique_ptr<DriverX>> open(std::string_view devicePath);

    explicit DriverX(std::shared_ptr<TransportWorker> worker);

    // Ends every transfer and joins the thread. A thread that is stuck in the host is left behind instead, with all
    // that it uses, and frees that if it ever returns.
    ~DriverX();

    TransportWorker& worker() { return *worker_; }
    const WinUsbDevice& usb() const { return worker_->usb(); }

private:
    const std::shared_ptr<TransportWorker> worker_;
    std::thread thread_;
};

}  // namespace ksr
