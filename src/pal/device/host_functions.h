// The four functions that the biometric host hands in. They belong to the process, and outlast a shut-down.
#pragma once

#include <optional>

#include "ksr/host.h"

namespace ksr {

// Any thread.
void palHostSetFunctions(const WbfUsbInterfaceFunctions& functions);

// Nothing unless all four are there.
std::optional<WbfUsbInterfaceFunctions> palHostGetFunctions();

}  // namespace ksr
