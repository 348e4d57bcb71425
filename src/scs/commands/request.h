// A firmware command on its way, and its reply. Both are kept in memory that is wiped, since many carry keys.
// docs/sensor-protocol.md describes the bytes.
#pragma once

#include "pal/blocking_call.h"
#include "pal/secret.h"
#include "scs/work_item_table.h"

namespace ksr {

struct ScsCommandRequest {
    SecretBytes bytes;       // byte 0 is the wire code
    uint32_t replySize = 0;  // the most that may come back, the status word included
    ScsWorkItemId id = ScsWorkItemId::Noop;
    bool bypassChannel = false;  // neither it nor its reply passes through the secure channel
    bool rawReply = false;       // the reply comes as it is: with its status word, and as a success
};

// A reply without its status word.
using ScsReplyData = SecretBytes;
// Called at most once, on the pumping thread. May be empty.
using ScsCommandCompletion = Completion<ScsReplyData>;

// Numbers the commands of one device, from 1.
using ScsSequence = uint32_t;

// The command's wire code followed by `parameters`, asking for its usual reply. For an id that this protocol does not
// carry the request is empty, and sending it answers KSR_STATUS_COMMAND_NOT_SUPPORTED.
ScsCommandRequest scsCommandAlloc(ScsWorkItemId id, ByteView parameters = {});

PalStatus scsFirmwareStatusToStatus(uint16_t firmwareStatus);

// The outcome of a command with that wire code. The replies of the secure channel's handshake have no status word of
// their own, and are passed whole.
Result<ScsReplyData> scsCommandParseReply(uint8_t wireCode, SecretBytes reply);

}  // namespace ksr
