// A two-way pipe of messages between a server and one client at a time, on this machine. Names have the Windows form,
// \\.\pipe\<name>. An end belongs to one thread at a time, and its calls block. They fail with PAL_STATUS_PIPE_FAILED.
#pragma once

#include <memory>
#include <string>

#include "pal/bytes.h"
#include "pal/clock.h"
#include "pal/result.h"

namespace ksr {

class PalNamedPipe {
public:
    virtual ~PalNamedPipe() = default;

    // The server's: waits for a client, and sends it away again.
    virtual PalStatus connect() = 0;
    virtual PalStatus disconnect() = 0;

    // One message each; a server without a client waits for one. Reading gives the message's length, and fails when the
    // buffer is too small for it.
    virtual Result<size_t> read(ByteSpan buffer) = 0;
    virtual PalStatus write(ByteView message) = 0;

    virtual Result<uint32_t> clientProcessId() = 0;
    virtual Result<uint32_t> serverProcessId() = 0;
};

// The server's end. It fails when the name is taken, so that nobody can lie in wait under it.
Result<std::unique_ptr<PalNamedPipe>> palNamedPipeCreate(const std::string& name, uint32_t bufferSize);

// A client's end. PAL_STATUS_OPEN_FAILED without a server, PAL_STATUS_TIMEOUT when it stays busy for that long.
Result<std::unique_ptr<PalNamedPipe>> palNamedPipeOpen(const std::string& name, Millis patience);

}  // namespace ksr
