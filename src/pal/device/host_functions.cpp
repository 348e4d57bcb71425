#include "pal/device/host_functions.h"

#include <mutex>

namespace ksr {
namespace {

std::mutex mutex;
WbfUsbInterfaceFunctions current{};

}  // namespace

void palHostSetFunctions(const WbfUsbInterfaceFunctions& functions) {
    const std::lock_guard lock(mutex);
    current = functions;
}

std::optional<WbfUsbInterfaceFunctions> palHostGetFunctions() {
    const std::lock_guard lock(mutex);
    if (current.readPipe && current.writePipe && current.getInterfaceHandle && current.deviceLost) return current;
    return std::nullopt;
}

}  // namespace ksr
