// The exports through which a host reaches the library. A program that loads the library at run time fills them in
// itself.
#pragma once

#include "ksr/host.h"
#include "ksr/native_host.h"

namespace ksr::sim {

struct LibraryEntries {
    decltype(&setWBFUSBInterafceFunctions) setUsbFunctions;
    decltype(&ksrNativeHostGetBus) getBus = nullptr;  // not on Windows, where the system is the bus
};

// Inline, so that it is the program that refers to the exports, and the simulator needs no particular form of them.
inline LibraryEntries linkedLibrary() {
#ifdef _WIN32
    return {setWBFUSBInterafceFunctions};
#else
    return {setWBFUSBInterafceFunctions, ksrNativeHostGetBus};
#endif
}

}  // namespace ksr::sim
