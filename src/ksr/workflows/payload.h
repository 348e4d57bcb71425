// The payload: what an application attaches to a template, and gets back when the finger matches.
// Its entries lie back to back: u32 key, u32 length, the data.
#pragma once

#include "pal/result.h"
#include "pal/secret.h"

namespace ksr {

struct PayloadEntry {
    uint32_t key = 0;
    SecretBytes data;
};

using PayloadEntries = std::vector<PayloadEntry>;

SecretBytes ksrExPayloadSerialize(const PayloadEntries& entries);

// The entries, or if there are none, 64 random bytes under key 0.
Result<PayloadEntries> ksrExPayloadOrDefault(PayloadEntries entries);

// The first entry with that key; KSR_STATUS_NO_SUCH_PAYLOAD. An entry that is cut off ends the payload.
Result<PayloadEntry> ksrExPayloadFind(uint32_t key, ByteView payload);

}  // namespace ksr
