// A simulated sensor: the USB device to plug into sim::Host, and what a test may do to it and see of it.
//
//     const auto sensor = std::make_shared<sim::Sensor>("sorvix-430");
//     host.plug(sensor);
//     sensor->inject({.kind = sim::FaultKind::NoAnswer, .command = sim::Command::Led});
//     sensor->queueSwipe({.picture = sim::Finger(7).impression(1)});
//
// docs/simulator.md has the profiles and the firmware's own formats.
#pragma once

#include <functional>
#include <memory>

#include "sim/firmware/analogue.h"
#include "sim/firmware/fault.h"
#include "sim/firmware/firmware.h"

namespace ksr::sim {

struct LoggedCommand {
    Command command;
    Bytes request;  // whole, and in the clear
    Status status;
    bool secured;  // it came through the secure channel
    bool answered = true;
};

// Any thread may use it. Its flash, its owner, its faults and its queued swipes outlast resets and replugging.
class Sensor : public UsbDevice {
public:
    static constexpr size_t kLogLength = 1000;

    explicit Sensor(const Profile& profile) : profile_(profile), flash_(profile.flash) {}
    explicit Sensor(std::string_view profileName, uint32_t unit = 1) : Sensor(profileNamed(profileName, unit)) {}

    const Profile& profile() const { return profile_; }
    Optima optima() const { return optimaOf(profile_); }

    // When its power is cut, the sensor leaves the command unanswered, drops off the bus and comes back.
    FlashChip& flash() { return flash_; }

    // Each capture takes one. It stays queued until the host begins to read it.
    void queueSwipe(Swipe swipe);
    size_t queuedSwipes() const;
    void clearSwipes();

    // A command suffers the first of the faults that are due for it.
    void inject(Fault fault);
    void clearFaults();
    // Replaces the set of commands that go unanswered.
    void silence(SilentCommands commands);
    // Called as each request arrives, under the sensor's lock.
    void onRequest(std::function<void()> observer);

    std::vector<LoggedCommand> log() const;  // the last kLogLength commands that were answered
    size_t count(Command command) const;     // all since the log was cleared, ignored ones too
    size_t count() const;                    // the same, of every command
    size_t ignored() const;                  // those that a fault left unanswered, since then
    void clearLog();

    LedState leds() const;
    Patch patch() const;
    bool capturing() const;
    bool owned() const;
    bool channelEstablished() const;
    Registers registers() const;  // as the last GET_PRINT set them

    UsbIdentity identity() const override;
    void powerOn(UsbPort& port) override;
    void powerOff() override;
    void busReset() override;
    void write(ByteView request) override;
    Delivery read(Pipe pipe, ByteSpan room) override;
    void resetPipe(Pipe pipe) override;

private:
    void boot(Firmware::Start start);
    std::optional<Fault> takeFault(Command command);
    void serve(ByteView request, bool secured);
    Bytes answer(ByteView request, bool secured, const std::optional<Fault>& fault);
    void note(LoggedCommand entry);
    void send(Bytes reply, const std::optional<Fault>& fault);
    Delivery readReply(ByteSpan room);

    const Profile profile_;
    FlashChip flash_;

    mutable std::mutex mutex_;
    mutable Firmware firmware_{profile_, flash_};
    UsbPort* port_ = nullptr;
    InPipe replies_;
    Bytes lastReply_;
    Deadline replyDue_{0};
    std::optional<Millis> resetDelay_;  // from when the reply has been read
    std::vector<Fault> faults_;
    SilentCommands silent_;
    bool deaf_ = false;  // it has fallen silent to every command, and to the channel's alerts too
    std::function<void()> requestObserver_;
    std::deque<LoggedCommand> log_;
    std::map<Command, size_t> counts_;
    size_t ignored_ = 0;
};

}  // namespace ksr::sim
