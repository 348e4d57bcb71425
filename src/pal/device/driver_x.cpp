#include "pal/device/driver_x.h"

namespace ksr {

Result<std::unique_ptr<DriverX>> DriverX::open(std::string_view devicePath) {
    PAL_TRY_ASSIGN(auto usb, WinUsbDevice::open(devicePath));
    return std::make_unique<DriverX>(std::make_shared<TransportWorker>(devicePath, std::move(usb)));
}

DriverX::DriverX(std::shared_ptr<TransportWorker> worker) : worker_(worker), thread_([worker] { worker->run(); }) {}

DriverX::~DriverX() {
    if (worker_->stop()) {
        thread_.join();
    } else {
        thread_.detach();
    }
}

}  // namespace ksr
