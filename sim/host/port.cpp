#include "sim/host/port.h"

#include <stdexcept>

#include "pal/installation.h"

namespace ksr::sim {
namespace {

constexpr uint32_t kNotSupported = 50;
constexpr uint32_t kInvalidParameter = 87;
constexpr uint32_t kNoMoreItems = 259;
constexpr auto kNotConnected = static_cast<uint32_t>(TransferStatus::NotConnected);

constexpr std::array<uint8_t, kPipeCount> kEndpoints{0x01, 0x81, 0x82, 0x83};
constexpr uint8_t kOnlyConfiguration = 1;

std::mutex portMutex;
Port* thePort = nullptr;

// The library may keep a handle for longer than a device or a host lasts, so none is ever freed or used again.
std::deque<KsrUsbInterface> handles;

template <class Use>
uint32_t withPort(KsrUsbInterface* handle, Use use) {
    const auto lock = Port::lock();
    return thePort && thePort->handle == handle ? use(*thePort) : kNotConnected;
}

template <class Use>
uint32_t withPipe(KsrUsbInterface* handle, uint8_t endpoint, Use use) {
    const auto index = static_cast<size_t>(std::ranges::find(kEndpoints, endpoint) - kEndpoints.begin());
    if (index == kPipeCount) return kInvalidParameter;
    return withPort(handle, [&](Port& port) { return use(port, static_cast<Pipe>(index)); });
}

Bytes deviceDescriptor(const UsbIdentity& identity) {
    ByteWriter descriptor;
    descriptor.u8(18).u8(1).u16(0x0110);                             // length, type, USB 1.1
    descriptor.u8(0xFF).u8(identity.subClass).u8(0xFF).u8(8);        // class, sub-class, protocol, packet size
    descriptor.u16(kSensorVendorId).u16(identity.productId).u16(1);  // and the release
    return descriptor.u8(0).u8(0).u8(1).u8(1).take();                // three texts, number of configurations
}

Bytes configurationDescriptor() {
    ByteWriter descriptor;
    descriptor.u8(9).u8(2).u16(46).u8(1);                                   // length, type, total length, interfaces
    return descriptor.u8(kOnlyConfiguration).u8(0).u8(0xA0).u8(50).take();  // value, text, attributes, 100 mA
}

uint32_t getDescriptor(KsrUsbInterface* handle, uint8_t type, uint8_t* buffer, uint32_t length) {
    return withPort(handle, [&](Port& port) -> uint32_t {
        const std::array descriptors{deviceDescriptor(port.identity), configurationDescriptor()};
        const auto found = std::ranges::find(descriptors, type, [](const Bytes& bytes) { return bytes[1]; });
        if (found == descriptors.end() || length > found->size()) return kInvalidParameter;
        std::copy_n(found->begin(), length, buffer);
        return 0;
    });
}

uint32_t controlTransfer(KsrUsbInterface* handle, const uint8_t* setup, uint8_t* data) {
    using Packet = std::array<uint8_t, 8>;
    return withPort(handle, [&](Port& port) -> uint32_t {
        const Packet packet = ByteReader(viewOf(setup, sizeof(Packet))).array<sizeof(Packet)>();
        const uint8_t value = packet[2];
        if (packet == Packet{0x80, 8, 0, 0, 0, 0, 1, 0}) {  // GET_CONFIGURATION
            *data = port.configuration;
        } else if (packet == Packet{0x00, 9, value} && value <= kOnlyConfiguration) {  // SET_CONFIGURATION
            port.configuration = value;
        } else {
            return static_cast<uint32_t>(TransferStatus::Stalled);
        }
        return 0;
    });
}

uint32_t queryPipe(KsrUsbInterface* handle, uint8_t index, uint8_t* endpoint) {
    if (index >= kPipeCount) return kNoMoreItems;
    *endpoint = kEndpoints[index];
    return withPort(handle, [](Port&) { return 0u; });
}

uint32_t abortPipe(KsrUsbInterface* handle, uint8_t endpoint) {
    return withPipe(handle, endpoint, [](Port& port, Pipe pipe) {
        port.pipes.abort(pipe);
        port.agenda.dataReady();
        return 0u;
    });
}

uint32_t resetPipe(KsrUsbInterface* handle, uint8_t endpoint) {
    return withPipe(handle, endpoint, [](Port& port, Pipe pipe) {
        port.device->resetPipe(pipe);
        return 0u;
    });
}

uint32_t getPipePolicy(KsrUsbInterface* handle, uint8_t endpoint, uint32_t policy, uint32_t* value) {
    if (policy != KSR_USB_PIPE_TRANSFER_TIMEOUT) return kNotSupported;
    return withPipe(handle, endpoint, [&](Port& port, Pipe pipe) {
        *value = port.pipes.timeout(pipe);
        return 0u;
    });
}

uint32_t setPipePolicy(KsrUsbInterface* handle, uint8_t endpoint, uint32_t policy, uint32_t value) {
    return withPipe(handle, endpoint, [&](Port& port, Pipe pipe) -> uint32_t {
        // The device is always given whole transfers, so how they are terminated changes nothing.
        if (policy == KSR_USB_SHORT_PACKET_TERMINATE) return pipe == Pipe::Request ? 0 : kInvalidParameter;
        if (policy != KSR_USB_PIPE_TRANSFER_TIMEOUT) return kNotSupported;
        port.pipes.timeout(pipe) = value;
        return 0;
    });
}

uint32_t getPowerPolicy(KsrUsbInterface* handle, uint32_t policy, uint32_t* value) {
    if (policy != KSR_USB_AUTO_SUSPEND && policy != KSR_USB_SUSPEND_DELAY) return kNotSupported;
    return withPort(handle, [&](Port& port) {
        *value = policy == KSR_USB_AUTO_SUSPEND ? 1 : port.suspendDelay;
        return 0u;
    });
}

uint32_t setPowerPolicy(KsrUsbInterface* handle, uint32_t policy, uint32_t value) {
    if (policy != KSR_USB_SUSPEND_DELAY) return kNotSupported;
    return withPort(handle, [&](Port& port) {
        port.suspendDelay = value;
        return 0u;
    });
}

uint32_t startTransfer(Pipe pipe, ByteSpan buffer, KsrOverlapped* overlapped) {
    const auto lock = Port::lock();
    if (!thePort || !thePort->opened) return kNotConnected;
    Port& port = *thePort;
    ++port.counts.transfers;
    if (port.transfersUntilUnplug != 0 && --port.transfersUntilUnplug == 0) {
        port.disconnect();
        port.pulled = true;
        port.agenda.request(PortChange::Unplug);
        return kNotConnected;
    }
    const TransferStatus status = port.pipes.submit(pipe, buffer, overlapped);
    port.agenda.dataReady();
    return static_cast<uint32_t>(status);
}

uint32_t KSR_CALL readPipe(uint8_t* buffer, uint32_t length, KsrOverlapped* overlapped, uint32_t pipe) {
    if (pipe == 0 || pipe >= kPipeCount) return kInvalidParameter;
    return startTransfer(static_cast<Pipe>(pipe), {buffer, length}, overlapped);
}

uint32_t KSR_CALL writePipe(uint8_t* buffer, uint32_t length, KsrOverlapped* overlapped) {
    return startTransfer(Pipe::Request, {buffer, length}, overlapped);
}

void* KSR_CALL getInterfaceHandle() {
    const auto lock = Port::lock();
    if (!thePort || !thePort->handle) return nullptr;
    thePort->opened = true;
    ++thePort->counts.opens;
    return thePort->handle;
}

void KSR_CALL deviceLost() {
    const auto lock = Port::lock();
    if (thePort) ++thePort->counts.losses;
}

}  // namespace

Port::Port(System& system, Agenda& hostAgenda) : agenda(hostAgenda), pipes(system) {
    const auto held = lock();
    if (thePort) throw std::logic_error("a process can have only one simulated host");
    thePort = this;
}

Port::~Port() {
    const auto held = lock();
    thePort = nullptr;
}

std::unique_lock<std::mutex> Port::lock() { return std::unique_lock(portMutex); }

WbfUsbInterfaceFunctions Port::hostFunctions() { return {readPipe, writePipe, getInterfaceHandle, deviceLost}; }

void Port::connect() {
    handles.push_back({getDescriptor, controlTransfer, queryPipe, abortPipe, resetPipe, getPipePolicy, setPipePolicy,
                       getPowerPolicy, setPowerPolicy});
    handle = &handles.back();
    identity = device->identity();
    configuration = kOnlyConfiguration;
    suspendDelay = Host::kDefaultSuspendDelay;
    ++counts.arrivals;
}

void Port::disconnect() {
    handle = nullptr;
    opened = false;
    pipes.disconnect();
}

}  // namespace ksr::sim
