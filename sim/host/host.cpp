/*
 * Runs a simulated USB port on a thread of its own, which alternates between applying the agenda's
 * changes and serving the pipes. Plugging and unplugging run on the caller's thread, while
 * restarts, disables and enables asked of the system are queued for the host's thread. plugging_
 * puts the two in sequence. The port's lock is taken inside it and released before the system is
 * told of an arrival or removal. The public methods of Host forward to Machine, mostly through
 * withPort().
 */
#include "sim/host/host.h"

#include <atomic>
#include <cctype>
#include <cstdio>
#include <thread>
#include <utility>

#include "pal/installation.h"
#include "sim/host/port.h"

namespace ksr::sim {
namespace {

std::string instanceIdOf(const UsbIdentity& identity) {
    std::array<char, 32> hardware{};
    std::snprintf(hardware.data(), hardware.size(), R"(usb\vid_%04x&pid_%04x\)", kSensorVendorId, identity.productId);
    return hardware.data() + identity.serial;
}

std::string pathOf(const UsbIdentity& identity) {
    std::string path = instanceIdOf(identity) + '#' + std::string(kSensorInterfaceClass);
    // The prefix is added after this loop, so its backslashes survive, while a serial A1 ends up
    // as #a1#. The cast matters because tolower() is undefined for negative values.
    for (char& c : path) c = c == '\\' ? '#' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return R"(\\?\)" + path;
}

}  // namespace

// The port, the thread that serves it, and the comings and goings of the device.
class Host::Machine {
public:
    explicit Machine(const LibraryEntries& library)
        : system_(System::create(library, [this](KsrDeviceChange change) { changeRequested(change); })),
          port_(*system_, agenda_),
          thread_([this] { run(); }) {
        const WbfUsbInterfaceFunctions functions = Port::hostFunctions();
        library.setUsbFunctions(&functions);
    }

    ~Machine() {
        unplug();
        // The flag goes up before the wake-up. The other way round, the thread could use up the
        // wake-up, find the flag still down and sleep for good.
        stopping_ = true;
        agenda_.dataReady();
        thread_.join();
    }

    // Null is the device that was plugged last.
    void plug(std::shared_ptr<UsbDevice> device) {
        const std::lock_guard plugging(plugging_);
        powerOff();
        {
            const auto lock = Port::lock();
            if (device) port_.device = std::move(device);
            // A replug before any plug has no device to bring back.
            if (!port_.device) return;
            port_.device->powerOn(agenda_);
            port_.powered = true;
        }
        arrive();
    }

    void unplug() {
        const std::lock_guard plugging(plugging_);
        powerOff();
    }

    void setOnBattery(bool onBattery) {
        const std::lock_guard plugging(plugging_);
        system_->setOnBattery(onBattery);
    }

    // The result is returned by value, so nothing in it refers to the port by accident once the
    // lock is gone.
    template <class Use>
    auto withPort(Use use) {
        const auto lock = Port::lock();
        return use(port_);
    }

    size_t restarts() const { return restarts_; }

private:
    void run() {
        while (!stopping_) {
            applyChanges();
            agenda_.wait(servePipes());
        }
    }

    Millis servePipes() {
        const auto lock = Port::lock();
        // Without a handle no pipe is served, and only the agenda ends the wait.
        return port_.handle ? port_.pipes.serve(*port_.device) : kForever;
    }

    // Only queues the change. Applying it here would need plugging_, which the calling thread may
    // already hold during an announcement.
    void changeRequested(KsrDeviceChange change) {
        if (change == KSR_DEVICE_RESTART) {
            ++restarts_;
            agenda_.request(PortChange::Reenumerate);
        } else {
            agenda_.request(change == KSR_DEVICE_ENABLE ? PortChange::Enable : PortChange::Disable);
        }
    }

    void applyChanges() {
        const std::lock_guard plugging(plugging_);
        // powerOff() empties the agenda, so an unplug also drops the changes queued behind it. It
        // is called directly because unplug() would lock plugging_ a second time.
        while (const auto change = agenda_.takeDueChange()) {
            switch (*change) {
                case PortChange::Reenumerate:
                    // A disabled device has already left, so a restart does not bring it back;
                    // that takes an Enable.
                    if (leave()) comeBack();
                    break;
                case PortChange::Unplug: powerOff(); break;
                case PortChange::Disable: leave(); break;
                case PortChange::Enable: comeBack(); break;
            }
        }
    }

    // The rest needs plugging_.

    void arrive() {
        auto lock = Port::lock();
        port_.connect();
        const UsbIdentity identity = port_.identity;
        // The announcement calls into the library, so it works from a copy of the identity with
        // the port's lock released.
        lock.unlock();
        announcedPath_ = pathOf(identity);
        system_->arrive(instanceIdOf(identity), *announcedPath_, identity.friendlyName);
    }

    bool leave() {
        if (!announcedPath_) return false;
        auto lock = Port::lock();
        port_.disconnect();
        lock.unlock();
        // Withdraws the very path that was announced, and empties it so that a second leave() does
        // nothing.
        system_->remove(*std::exchange(announcedPath_, std::nullopt));
        return true;
    }

    void comeBack() {
        auto lock = Port::lock();
        if (announcedPath_ || !port_.powered || port_.pulled) return;
        port_.device->busReset();
        lock.unlock();
        arrive();
    }

    void powerOff() {
        leave();
        const auto lock = Port::lock();
        // A disabled device has left but still has power, so this does not depend on leave(). The
        // exchange keeps a second call, or one before the first plug, away from the device.
        if (std::exchange(port_.powered, false)) port_.device->powerOff();
        port_.pulled = false;
        // Otherwise a change meant for this device could strike the one plugged next.
        agenda_.cancelChanges();
    }

    Agenda agenda_;
    std::atomic<size_t> restarts_ = 0;
    const std::unique_ptr<System> system_;
    Port port_;

    // Held across announcements, which call into the library, and therefore taken before the port's lock.
    std::mutex plugging_;
    // Set from arrive() to leave(), and so empty for a device that is disabled but powered.
    std::optional<std::string> announcedPath_;
    std::atomic<bool> stopping_ = false;
    // Declared last, so that the thread starts when the members it uses have been built.
    std::thread thread_;
};

Host::Host(const LibraryEntries& library) : machine_(std::make_unique<Machine>(library)) {}
Host::~Host() = default;

void Host::plug(std::shared_ptr<UsbDevice> device) { machine_->plug(std::move(device)); }
void Host::unplug() { machine_->unplug(); }
void Host::replug() { machine_->plug(nullptr); }
void Host::setOnBattery(bool onBattery) { machine_->setOnBattery(onBattery); }

bool Host::plugged() const {
    return machine_->withPort([](Port& port) { return port.powered; });
}

std::string Host::path() const {
    // Built from the port's identity, because announcedPath_ is emptied when the device leaves.
    return machine_->withPort([](Port& port) { return pathOf(port.identity); });
}

void Host::unplugAtTransfer(size_t number) {
    machine_->withPort([&](Port& port) { port.transfersUntilUnplug = number; });
}

void Host::inject(Pipe pipe, const TransferFault& fault, size_t skip) {
    machine_->withPort([&](Port& port) { port.pipes.inject(pipe, fault, skip); });
}

bool Host::endWaiting(Pipe pipe, TransferStatus status) {
    return machine_->withPort([&](Port& port) { return port.pipes.endOldestNow(pipe, status); });
}

void Host::recordTraffic(bool on) {
    machine_->withPort([&](Port& port) { port.pipes.recording = on; });
}

std::vector<Traffic> Host::takeTraffic() {
    return machine_->withPort([](Port& port) { return std::exchange(port.pipes.traffic, {}); });
}

Host::Counts Host::counts() const {
    Counts counts = machine_->withPort([](Port& port) { return port.counts; });
    // Restarts are counted outside the port's lock, so they may be slightly newer than the other
    // counts.
    counts.restarts = machine_->restarts();
    return counts;
}

size_t Host::waitingTransfers(Pipe pipe) const {
    return machine_->withPort([&](Port& port) { return port.pipes.waiting(pipe); });
}

bool Host::transferStarted(Pipe pipe) const {
    return machine_->withPort([&](Port& port) { return port.pipes.started(pipe); });
}

Millis Host::suspendDelay() const {
    return machine_->withPort([](Port& port) { return port.suspendDelay; });
}

Millis Host::pipeTimeout(Pipe pipe) const {
    return machine_->withPort([&](Port& port) { return port.pipes.timeout(pipe); });
}

}  // namespace ksr::sim
