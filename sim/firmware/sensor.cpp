#include "sim/firmware/sensor.h"

#include <numeric>
#include <utility>

namespace ksr::sim {
namespace {

bool is(const std::optional<Fault>& fault, FaultKind kind) { return fault && fault->kind == kind; }

Channel::Conduct conductUnder(const std::optional<Fault>& fault) {
    if (is(fault, FaultKind::WrongFinished)) return Channel::Conduct::WrongFinished;
    return is(fault, FaultKind::Impostor) ? Channel::Conduct::Impostor : Channel::Conduct::Honest;
}

}  // namespace

void Sensor::queueSwipe(Swipe swipe) {
    const std::lock_guard lock(mutex_);
    firmware_.scanner().swipes().push_back(std::move(swipe));
    if (port_) port_->dataReady();
}

size_t Sensor::queuedSwipes() const {
    const std::lock_guard lock(mutex_);
    return firmware_.scanner().swipes().size();
}

void Sensor::clearSwipes() {
    const std::lock_guard lock(mutex_);
    firmware_.scanner().swipes().clear();
}

void Sensor::inject(Fault fault) {
    const std::lock_guard lock(mutex_);
    faults_.push_back(std::move(fault));
}

void Sensor::silence(SilentCommands commands) {
    const std::lock_guard lock(mutex_);
    silent_ = std::move(commands);
}

void Sensor::onRequest(std::function<void()> observer) {
    const std::lock_guard lock(mutex_);
    requestObserver_ = std::move(observer);
}

void Sensor::clearFaults() {
    const std::lock_guard lock(mutex_);
    faults_.clear();
    deaf_ = false;
}

std::vector<LoggedCommand> Sensor::log() const {
    const std::lock_guard lock(mutex_);
    return {log_.begin(), log_.end()};
}

size_t Sensor::count(Command command) const {
    const std::lock_guard lock(mutex_);
    const auto found = counts_.find(command);
    return found == counts_.end() ? 0 : found->second;
}

size_t Sensor::count() const {
    const std::lock_guard lock(mutex_);
    return std::accumulate(counts_.begin(), counts_.end(), size_t{0},
                           [](size_t sum, const auto& counted) { return sum + counted.second; });
}

size_t Sensor::ignored() const {
    const std::lock_guard lock(mutex_);
    return ignored_;
}

void Sensor::clearLog() {
    const std::lock_guard lock(mutex_);
    log_.clear();
    counts_.clear();
    ignored_ = 0;
}

LedState Sensor::leds() const {
    const std::lock_guard lock(mutex_);
    return firmware_.leds();
}

Patch Sensor::patch() const {
    const std::lock_guard lock(mutex_);
    return firmware_.patch();
}

bool Sensor::capturing() const {
    const std::lock_guard lock(mutex_);
    return firmware_.scanner().running();
}

bool Sensor::owned() const {
    const std::lock_guard lock(mutex_);
    return firmware_.ownership().owned();
}

bool Sensor::channelEstablished() const {
    const std::lock_guard lock(mutex_);
    return firmware_.channel().established();
}

Registers Sensor::registers() const {
    const std::lock_guard lock(mutex_);
    return firmware_.scanner().registers();
}

UsbIdentity Sensor::identity() const {
    const std::lock_guard lock(mutex_);
    return {.productId = profile_.productId,
            .subClass = static_cast<uint8_t>(kSensorInterfaceType | static_cast<uint8_t>(firmware_.ownership().mode())),
            .serial = "ks" + std::to_string(profile_.unit)};
}

void Sensor::powerOn(UsbPort& port) {
    const std::lock_guard lock(mutex_);
    port_ = &port;
    boot(Firmware::Start::PowerOn);
}

void Sensor::powerOff() {
    const std::lock_guard lock(mutex_);
    port_ = nullptr;
    boot(Firmware::Start::PowerOn);
}

void Sensor::busReset() {
    const std::lock_guard lock(mutex_);
    boot(Firmware::Start::Reset);
}

void Sensor::boot(Firmware::Start start) {
    firmware_.boot(start);
    replies_.clear();
    resetDelay_.reset();
}

void Sensor::resetPipe(Pipe pipe) {
    const std::lock_guard lock(mutex_);
    if (pipe == Pipe::Reply) replies_.clear();
    if (pipe == Pipe::Fingerprint) firmware_.dataPipe().clear();
}

void Sensor::write(ByteView request) {
    const std::lock_guard lock(mutex_);
    if (requestObserver_) requestObserver_();
    if (request.empty() || !port_) return;
    replies_.clear();  // one that was never read
    if (!Channel::isRecord(request)) return serve(request, false);

    // A record that carries no command, an alert, is not counted among the commands, but a sensor that has fallen
    // silent to every command does not answer it either.
    if (deaf_) return;
    Channel::Opened opened = firmware_.channel().open(request);
    if (opened.command) return serve(*opened.command, true);
    send(std::move(opened.answer), std::nullopt);
}

void Sensor::serve(ByteView request, bool secured) {
    if (const Command command{request[0]}; silent_.contains(command)) {
        return note({.command = command,
                     .request = copyOf(request),
                     .status = Status::Ok,
                     .secured = secured,
                     .answered = false});
    }
    const std::optional<Fault> fault = takeFault(Command{request[0]});
    if (is(fault, FaultKind::Reboot)) return port_->reenumerate();
    if (is(fault, FaultKind::Ignored)) {
        deaf_ = deaf_ || (!fault->command && fault->times == Fault::kAlways);
        ++counts_[Command{request[0]}];
        ++ignored_;
        return;
    }
    Bytes reply = answer(request, secured, fault);
    if (!flash_.powered()) return port_->reenumerate();
    send(std::move(reply), fault);
}

std::optional<Fault> Sensor::takeFault(Command command) {
    std::optional<Fault> due;
    for (Fault& fault : faults_) {
        if (fault.after) {
            if (*fault.after == command) fault.after.reset();
            continue;
        }
        if (fault.command.value_or(command) != command) continue;
        if (fault.skip > 0) {
            --fault.skip;
        } else if (!due && fault.times > 0) {
            if (fault.times != Fault::kAlways) --fault.times;
            due = fault;
        }
    }
    return due;
}

Bytes Sensor::answer(ByteView request, bool secured, const std::optional<Fault>& fault) {
    const Command command{request[0]};
    const bool refused = is(fault, FaultKind::ErrorStatus);
    if (command == Command::Handshake && !secured && !refused && firmware_.ownership().owned()) {
        note({command, copyOf(request), Status::Ok, false});
        return firmware_.channel().handshake(request, conductUnder(fault));
    }

    using Release = Vault::Release;
    firmware_.vault().release(is(fault, FaultKind::EmptyPayload)   ? Release::Nothing
                              : is(fault, FaultKind::PaddingAlone) ? Release::PaddingAlone
                                                                   : Release::Data);
    if (is(fault, FaultKind::LeftStreaming)) firmware_.leaveStreaming(fault->status);
    const Reply reply = refused ? fault->status : firmware_.execute(request, secured);
    if (is(fault, FaultKind::NoLines)) firmware_.scanner().dropLines();
    if (command == Command::Reset && reply.status == Status::Ok) resetDelay_ = ByteReader(request).skip(1).u16();
    note({command, copyOf(request), reply.status, secured});
    return secured ? firmware_.channel().seal(reply.onWire()) : reply.onWire();
}

void Sensor::note(LoggedCommand entry) {
    ++counts_[entry.command];
    log_.push_back(std::move(entry));
    if (log_.size() > kLogLength) log_.pop_front();
}

void Sensor::send(Bytes reply, const std::optional<Fault>& fault) {
    const Bytes previous = std::exchange(lastReply_, reply);
    replyDue_ = Deadline(is(fault, FaultKind::Delay) ? fault->value : 0);
    if (is(fault, FaultKind::NoAnswer)) return;
    if (is(fault, FaultKind::ShortReply)) reply.resize(std::min<size_t>(reply.size(), fault->value));
    if (is(fault, FaultKind::GarbledReply)) reply[std::min<size_t>(reply.size() - 1, fault->value)] ^= 1;
    if (is(fault, FaultKind::ReplayedReply)) reply = previous;
    if (is(fault, FaultKind::OtherReply)) reply = fault->bytes;
    replies_.send(reply);
}

Delivery Sensor::read(Pipe pipe, ByteSpan room) {
    const std::lock_guard lock(mutex_);
    if (!port_) return {};
    switch (pipe) {
        case Pipe::Reply: return readReply(room);
        case Pipe::Fingerprint: return firmware_.scanner().readData(room, *port_);
        case Pipe::Interrupt: return firmware_.scanner().readInterrupt(room);
        case Pipe::Request: break;
    }
    return {};
}

Delivery Sensor::readReply(ByteSpan room) {
    if (replies_.idle()) return {};
    if (const Millis wait = replyDue_.remaining(); wait > 0) {
        port_->dataReady(wait);
        return {};
    }
    if (resetDelay_) port_->reenumerate(*std::exchange(resetDelay_, std::nullopt));
    return replies_.read(room);
}

}  // namespace ksr::sim
