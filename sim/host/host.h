// The simulated biometric host, with the one USB port that it owns.
//
//     sim::Host host;     // hands the library its four functions
//     host.plug(device);  // before or after ksrStartup
//     ... ksrSensorOpenA(client, host.path().c_str(), ...) ...
//
// Transfers complete later, on the host's own thread. A program links `ksr_sim_host` and the library's exports, as
// `ksr_api` or as the shared library.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/host/os/library_entries.h"
#include "sim/host/usb_device.h"

namespace ksr::sim {

// The system's codes for the end of a transfer.
enum class TransferStatus : uint32_t {
    Success = 0,
    Stalled = 31,
    TimedOut = 121,
    Aborted = 995,
    NotConnected = 1167,
    InternalError = 1359,
};

// What goes wrong with one transfer.
struct TransferFault {
    Millis delay = 0;                                 // it waits this long before anything happens to it
    TransferStatus status = TransferStatus::Success;  // anything else ends it so, unseen by the device
    std::optional<uint32_t> reportedLength;           // in place of the true count
    bool refused = false;                             // the host's function fails at once, with `status`
    bool ignoresAbort = false;                        // nor does it time out
};

// One transfer that has ended.
struct Traffic {
    Pipe pipe;
    TransferStatus status;
    Bytes data;
};

// One at a time in a process, since the host's functions carry no context. Any thread may use it.
class Host {
public:
    explicit Host(const LibraryEntries& library = linkedLibrary());
    ~Host();  // unplugs

    // Each returns when the library has been notified. Plugging unplugs what was there; unplugging ends the waiting
    // transfers with NotConnected.
    void plug(std::shared_ptr<UsbDevice> device);
    void unplug();
    void replug();  // the device that was plugged last

    bool plugged() const;
    std::string path() const;  // of the device that was plugged last, in lower case

    // Pulls the device out in place of starting a transfer: 1 is the next, on whichever pipe. 0 calls it off.
    void unplugAtTransfer(size_t number);

    // For the next transfer on `pipe`, or the one after `skip` more.
    void inject(Pipe pipe, const TransferFault& fault, size_t skip = 0);
    // Ends the oldest transfer that waits on `pipe` now, with `status`, as when it is aborted or times out. False when
    // none waits.
    bool endWaiting(Pipe pipe, TransferStatus status);

    void setOnBattery(bool onBattery);

    // What has crossed the pipes, in order of completion. Recording is off at first, as swipes are large.
    void recordTraffic(bool on = true);
    std::vector<Traffic> takeTraffic();

    struct Counts {
        size_t transfers = 0;  // that the library started
        size_t opens = 0;
        size_t losses = 0;    // calls of deviceLost
        size_t restarts = 0;  // asked of the system
        size_t arrivals = 0;
    };
    Counts counts() const;
    size_t waitingTransfers(Pipe pipe) const;
    // Whether the oldest transfer that waits on `pipe` has begun to count its time-out.
    bool transferStarted(Pipe pipe) const;

    // The policies as the library has set them. Each enumeration brings back the defaults.
    static constexpr Millis kDefaultSuspendDelay = 5000;
    Millis suspendDelay() const;
    Millis pipeTimeout(Pipe pipe) const;

private:
    class Machine;
    std::unique_ptr<Machine> machine_;
};

}  // namespace ksr::sim
