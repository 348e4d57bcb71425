// What a test can make go wrong inside the sensor. Faults of the bus are the host's: see sim/host/host.h.
#pragma once

#include <optional>
#include <set>

#include "pal/clock.h"
#include "sim/firmware/protocol.h"

namespace ksr::sim {

// Those that change a reply change it as it is on the wire, so inside the secure channel they tamper with its record.
enum class FaultKind {
    Delay,          // the reply comes `value` ms late
    NoAnswer,       // the command runs, and its reply is lost
    Ignored,        // the command neither runs nor is answered; with `times` = kAlways the sensor falls silent to it,
                    // and with no command named as well, to every command and to the secure channel's alerts
    ShortReply,     // only the first `value` bytes of the reply come
    GarbledReply,   // the lowest bit of byte `value` is flipped; past the end, of the last byte
    ReplayedReply,  // the reply before it comes again in its place
    OtherReply,     // `bytes` come in its place
    ErrorStatus,    // the command does not run, and is answered with `status`
    Reboot,         // the command does not run: the sensor drops off the bus, and comes back
    EmptyPayload,   // MATCH_VERIFY or GET_AUTH_DATA runs, and where it would release data it answers a length of 0 and
                    // nothing enciphered, not even the padding
    PaddingAlone,   // the same, but it enciphers an empty payload: what it sends is the padding alone
    NoLines,        // GET_PRINT runs and is answered, but the lines that it counted never come
    LeftStreaming,  // from this command on, the sensor is as one that another host left streaming: it refuses its
                    // flash with `status` (Streaming or Busy) until it is told STOP_PRINT
    // These two are for Command::Handshake, and want `times` = kAlways.
    WrongFinished,  // one bit of the sensor's Finished is wrong, in a record that is sound
    Impostor,       // the sensor has another key, and finishes the handshake without checking the host's part
};

struct Fault {
    static constexpr size_t kAlways = static_cast<size_t>(-1);

    FaultKind kind;
    std::optional<Command> command;  // any, unless one is named; `skip` then counts every command
    uint32_t value = 0;
    Status status = Status::Failed;
    Bytes bytes;
    std::optional<Command> after;  // counts nothing until such a command has come
    size_t skip = 0;               // such commands that pass unharmed first
    size_t times = 1;
};

// Commands that the sensor takes in and never answers, as one whose firmware hangs in them: they do not run, and
// nothing comes back for them, for as long as they are in the set. Other commands are served as usual.
using SilentCommands = std::set<Command>;

}  // namespace ksr::sim
