// The transfers that wait on the four pipes, and the faults that wait for transfers.
#pragma once

#include <array>
#include <deque>
#include <map>

#include "sim/host/host.h"
#include "sim/host/os/system.h"

namespace ksr::sim {

// It has no lock of its own.
class Pipes {
public:
    explicit Pipes(System& system) : system_(system) {}

    // Anything but Success refuses the transfer.
    TransferStatus submit(Pipe pipe, ByteSpan buffer, KsrOverlapped* overlapped);
    // The transfers end in the next serve().
    void abort(Pipe pipe);
    // Ends every transfer now, and forgets the time-outs.
    void disconnect();
    // Ends the oldest of `pipe` now; false when there is none.
    bool endOldestNow(Pipe pipe, TransferStatus status);

    // Moves all that can move. Gives the time until it must run again even if nothing else happens.
    Millis serve(UsbDevice& device);

    void inject(Pipe pipe, const TransferFault& fault, size_t skip);
    size_t waiting(Pipe pipe) const { return lineOf(pipe).transfers.size(); }
    // Whether the oldest transfer on the pipe has begun to count its time-out.
    bool started(Pipe pipe) const { return waiting(pipe) != 0 && lineOf(pipe).transfers.front().startedAt.has_value(); }
    Millis& timeout(Pipe pipe) { return lineOf(pipe).timeout; }  // 0 is none

    bool recording = false;
    std::vector<Traffic> traffic;

private:
    struct Transfer {
        ByteSpan buffer;
        KsrOverlapped* overlapped;
        TransferFault fault;
        Millis timeout;
        std::optional<Millis> startedAt;  // when it became the oldest on its pipe
        size_t count = 0;
        bool aborted = false;
    };
    struct Line {
        std::deque<Transfer> transfers;
        std::map<size_t, TransferFault> faults;  // by the number of their transfer
        size_t submitted = 0;
        Millis timeout = 0;
    };

    Line& lineOf(Pipe pipe) { return lines_[static_cast<size_t>(pipe)]; }
    const Line& lineOf(Pipe pipe) const { return lines_[static_cast<size_t>(pipe)]; }

    // The status that the oldest transfer ends with, if it does; otherwise `nextLook` may be brought forward.
    std::optional<TransferStatus> advance(UsbDevice& device, Pipe pipe, Millis& nextLook);
    void endOldest(Pipe pipe, TransferStatus status);

    System& system_;
    std::array<Line, kPipeCount> lines_;
};

}  // namespace ksr::sim
