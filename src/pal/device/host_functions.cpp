#include "pal/device/host_functions.h"

#include "pal/locked.h"

namespace ksr {
namespace {

Locked<WbfUsbInterfaceFunctions> hostFunctions;

}  // namespace

void palHostSetFunctions(const WbfUsbInterfaceFunctions& functions) { hostFunctions.set(functions); }

std::optional<WbfUsbInterfaceFunctions> palHostGetFunctions() {
    const WbfUsbInterfaceFunctions current = hostFunctions.get();
    if (current.readPipe && current.writePipe && current.getInterfaceHandle && current.deviceLost) return current;
    return std::nullopt;
}

}  // namespace ksr
