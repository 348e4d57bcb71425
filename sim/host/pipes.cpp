#include "sim/host/pipes.h"

namespace ksr::sim {
namespace {

// The request pipe comes first, so that the others see what a write made ready.
constexpr std::array kPipes{Pipe::Request, Pipe::Reply, Pipe::Fingerprint, Pipe::Interrupt};

// Says whether the transfer is complete.
bool exchange(UsbDevice& device, Pipe pipe, ByteSpan buffer, size_t& count) {
    if (pipe == Pipe::Request) {
        device.write(buffer);
        count = buffer.size();
    }
    while (count < buffer.size()) {
        const Delivery delivery = device.read(pipe, buffer.subspan(count));
        count += delivery.count;
        if (delivery.endsMessage) break;
        if (delivery.count == 0) return false;
    }
    return true;
}

}  // namespace

TransferStatus Pipes::submit(Pipe pipe, ByteSpan buffer, KsrOverlapped* overlapped) {
    Line& line = lineOf(pipe);
    const auto planned = line.faults.extract(line.submitted++);
    const TransferFault fault = planned ? planned.mapped() : TransferFault{};
    if (fault.refused) return fault.status == TransferStatus::Success ? TransferStatus::InternalError : fault.status;
    line.transfers.push_back({buffer, overlapped, fault, line.timeout});
    system_.beginTransfer(overlapped);
    return TransferStatus::Success;
}

void Pipes::abort(Pipe pipe) {
    for (Transfer& transfer : lineOf(pipe).transfers) transfer.aborted = !transfer.fault.ignoresAbort;
}

void Pipes::disconnect() {
    for (const Pipe pipe : kPipes) {
        while (waiting(pipe)) endOldest(pipe, TransferStatus::NotConnected);
        timeout(pipe) = 0;
    }
}

bool Pipes::endOldestNow(Pipe pipe, TransferStatus status) {
    if (!waiting(pipe)) return false;
    endOldest(pipe, status);
    return true;
}

void Pipes::inject(Pipe pipe, const TransferFault& fault, size_t skip) {
    Line& line = lineOf(pipe);
    line.faults[line.submitted + skip] = fault;
}

Millis Pipes::serve(UsbDevice& device) {
    Millis nextLook = kForever;
    for (const Pipe pipe : kPipes) {
        while (waiting(pipe)) {
            const auto status = advance(device, pipe, nextLook);
            if (!status) break;
            endOldest(pipe, *status);
        }
    }
    return nextLook;
}

std::optional<TransferStatus> Pipes::advance(UsbDevice& device, Pipe pipe, Millis& nextLook) {
    Transfer& transfer = lineOf(pipe).transfers.front();
    if (transfer.aborted) return TransferStatus::Aborted;
    if (!transfer.startedAt) transfer.startedAt = palTimeGetMs();

    const TransferFault& fault = transfer.fault;
    const Millis limit = transfer.timeout == 0 || fault.ignoresAbort ? kForever : transfer.timeout;
    const Millis age = std::min(palTimeSince(*transfer.startedAt), limit);
    if (age >= fault.delay) {
        if (fault.status != TransferStatus::Success) return fault.status;
        if (exchange(device, pipe, transfer.buffer, transfer.count)) return TransferStatus::Success;
    } else {
        nextLook = std::min(nextLook, fault.delay - age);
    }
    if (age == limit) return TransferStatus::TimedOut;
    if (limit != kForever) nextLook = std::min(nextLook, limit - age);
    return std::nullopt;
}

void Pipes::endOldest(Pipe pipe, TransferStatus status) {
    auto& transfers = lineOf(pipe).transfers;
    const Transfer transfer = transfers.front();
    transfers.pop_front();
    if (recording) traffic.push_back({pipe, status, copyOf(slice(transfer.buffer, 0, transfer.count))});
    system_.completeTransfer(transfer.overlapped, static_cast<uint32_t>(status),
                             transfer.fault.reportedLength.value_or(static_cast<uint32_t>(transfer.count)));
}

}  // namespace ksr::sim
