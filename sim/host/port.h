// The host's USB port: its state, and the C functions through which the library reaches it.
#pragma once

#include <mutex>

#include "sim/host/agenda.h"
#include "sim/host/pipes.h"

namespace ksr::sim {

// The library's calls find the port of the process while there is one, and fail like those on an absent device
// otherwise. Everything here is under lock(), every call of the device included.
struct Port {
    Port(System& system, Agenda& hostAgenda);  // without the lock, as is the destructor
    ~Port();

    static std::unique_lock<std::mutex> lock();
    static WbfUsbInterfaceFunctions hostFunctions();

    // Gives `device` a fresh interface with default policies, and takes it away.
    void connect();
    void disconnect();

    Agenda& agenda;
    Pipes pipes;
    Host::Counts counts;
    size_t transfersUntilUnplug = 0;

    std::shared_ptr<UsbDevice> device;  // the last to be plugged
    UsbIdentity identity;
    bool powered = false;
    bool pulled = false;  // at a transfer; the host's thread has yet to announce it

    KsrUsbInterface* handle = nullptr;  // while it is connected
    bool opened = false;                // until then, transfers can only be meant for an earlier connection
    uint8_t configuration = 0;
    Millis suspendDelay = 0;
};

}  // namespace ksr::sim
