#include "pal/os/named_pipe.h"

#include "pal/os/win32/security.h"

namespace ksr {
namespace {

constexpr DWORD kDefaultTimeout = 5000;
// Authenticated users read and write, administrators do everything, and processes of low integrity are let in.
constexpr const char* kPipeAccess = "D:(A;OICI;GRGW;;;AU)(A;OICI;GA;;;BA)S:(ML;;NX;;;LW)";

PalStatus pipeStatus(bool done) { return done ? PAL_STATUS_SUCCESS : palFail(PAL_STATUS_PIPE_FAILED); }

class Pipe final : public PalNamedPipe {
public:
    explicit Pipe(OwnedHandle pipe) : pipe_(std::move(pipe)) {}

    PalStatus connect() override {
        return pipeStatus(ConnectNamedPipe(pipe_.get(), nullptr) || GetLastError() == ERROR_PIPE_CONNECTED);
    }
    PalStatus disconnect() override { return pipeStatus(DisconnectNamedPipe(pipe_.get())); }

    Result<size_t> read(ByteSpan buffer) override { return transfer(ReadFile, buffer); }
    PalStatus write(ByteView message) override { return transfer(WriteFile, message).status(); }

    Result<uint32_t> clientProcessId() override { return processId(GetNamedPipeClientProcessId); }
    Result<uint32_t> serverProcessId() override { return processId(GetNamedPipeServerProcessId); }

private:
    template <class Call, class Span>
    Result<size_t> transfer(Call call, Span bytes) {
        constexpr DWORD kListeningPause = 10;
        DWORD count = 0;
        while (!call(pipe_.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &count, nullptr)) {
            PAL_TRY(pipeStatus(GetLastError() == ERROR_PIPE_LISTENING));
            Sleep(kListeningPause);
        }
        return count;
    }

    Result<uint32_t> processId(decltype(GetNamedPipeClientProcessId)* query) {
        ULONG id = 0;
        PAL_TRY(pipeStatus(query(pipe_.get(), &id)));
        return id;
    }

    const OwnedHandle pipe_;
};

}  // namespace

Result<std::unique_ptr<PalNamedPipe>> palNamedPipeCreate(const std::string& name, uint32_t bufferSize) {
    SecurityAttributes security(kPipeAccess);
    PAL_TRY(pipeStatus(security.descriptor()));
    OwnedHandle pipe = ownHandle(CreateNamedPipeA(name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                                  PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE, PIPE_UNLIMITED_INSTANCES,
                                                  bufferSize, bufferSize, kDefaultTimeout, security.get()));
    PAL_TRY(pipeStatus(pipe != nullptr));
    return std::make_unique<Pipe>(std::move(pipe));
}

Result<std::unique_ptr<PalNamedPipe>> palNamedPipeOpen(const std::string& name, Millis patience) {
    for (;;) {
        OwnedHandle pipe =
            ownHandle(CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
        if (pipe) {
            DWORD mode = PIPE_READMODE_MESSAGE;
            PAL_TRY(pipeStatus(SetNamedPipeHandleState(pipe.get(), &mode, nullptr, nullptr)));
            return std::make_unique<Pipe>(std::move(pipe));
        }
        if (GetLastError() != ERROR_PIPE_BUSY) return palFail(PAL_STATUS_OPEN_FAILED);
        if (!WaitNamedPipeA(name.c_str(), patience)) return palFail(PAL_STATUS_TIMEOUT);
    }
}

}  // namespace ksr
