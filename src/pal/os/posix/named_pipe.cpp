// A pipe is a packet socket in the abstract name space, where a name goes with its owner.
#include "pal/os/named_pipe.h"

#include <sys/socket.h>
#include <sys/un.h>

#include "pal/os/posix/home.h"
#include "pal/text.h"

namespace ksr {
namespace {

PalStatus pipeStatus(bool done) { return done ? PAL_STATUS_SUCCESS : palFail(PAL_STATUS_PIPE_FAILED); }

int newSocket() { return socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0); }

// `call` is bind or connect.
bool callWithName(decltype(::connect)* call, const Descriptor& end, const std::string& name) {
    sockaddr_un address{AF_UNIX, {}};
    return palStrCopy(std::span(address.sun_path).subspan(1), palStrToLower(name)) &&
           call(end.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

struct Pipe final : PalNamedPipe {
    PalStatus connect() override {
        if (listener && !peer) peer.emplace(accept4(listener->get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (peer && !peer->valid()) peer.reset();
        return pipeStatus(peer.has_value());
    }

    PalStatus disconnect() override {
        if (listener) peer.reset();
        return pipeStatus(listener.has_value());
    }

    Result<size_t> read(ByteSpan buffer) override {
        PAL_TRY(connect());
        const ssize_t length = TEMP_FAILURE_RETRY(recv(peer->get(), buffer.data(), buffer.size(), MSG_TRUNC));
        PAL_TRY(pipeStatus(length > 0 && std::cmp_less_equal(length, buffer.size())));
        return static_cast<size_t>(length);
    }

    PalStatus write(ByteView message) override {
        PAL_TRY(connect());
        return pipeStatus(TEMP_FAILURE_RETRY(send(peer->get(), message.data(), message.size(), MSG_NOSIGNAL)) >= 0);
    }

    Result<uint32_t> clientProcessId() override { return listener ? peerProcessId() : getpid(); }
    Result<uint32_t> serverProcessId() override { return listener ? getpid() : peerProcessId(); }

    Result<uint32_t> peerProcessId() const {
        ucred identity{};
        socklen_t size = sizeof identity;
        PAL_TRY(pipeStatus(peer && getsockopt(peer->get(), SOL_SOCKET, SO_PEERCRED, &identity, &size) == 0));
        return identity.pid;
    }

    std::optional<Descriptor> listener;  // the server's only
    std::optional<Descriptor> peer;
};

void limitSending(const Descriptor& end, Millis limit) {
    const timeval time{limit / 1000, limit % 1000 * 1000};  // 0 is no limit
    setsockopt(end.get(), SOL_SOCKET, SO_SNDTIMEO, &time, sizeof time);
}

}  // namespace

Result<std::unique_ptr<PalNamedPipe>> palNamedPipeCreate(const std::string& name, uint32_t) {
    auto pipe = std::make_unique<Pipe>();
    const Descriptor& listener = pipe->listener.emplace(newSocket());
    PAL_TRY(pipeStatus(callWithName(::bind, listener, name) && listen(listener.get(), 0) == 0));
    return pipe;
}

Result<std::unique_ptr<PalNamedPipe>> palNamedPipeOpen(const std::string& name, Millis patience) {
    auto pipe = std::make_unique<Pipe>();
    const Descriptor& server = pipe->peer.emplace(newSocket());
    limitSending(server, std::max<Millis>(patience, 1));  // which also limits connecting
    errno = 0;
    if (!callWithName(::connect, server, name))
        return palFail(errno == EAGAIN ? PAL_STATUS_TIMEOUT : PAL_STATUS_OPEN_FAILED);
    limitSending(server, 0);
    return pipe;
}

}  // namespace ksr
