// The record layer of the secure channel, from the sensor's end.
#pragma once

#include <optional>

#include "sim/firmware/security/primitives.h"

namespace ksr::sim {

// The bytes that SSL 3.0 repeats around a secret, inside and outside, in its MACs and its Finished hashes.
inline constexpr uint8_t kInnerPad = 0x36;
inline constexpr uint8_t kOuterPad = 0x5C;
inline constexpr size_t kMd5PadSize = 48;  // bytes of each pad
inline constexpr size_t kSha1PadSize = 40;

enum class Content : uint8_t { ChangeCipherSpec = 20, Alert = 21, Handshake = 22, ApplicationData = 23 };

// Thrown within the channel, which answers it with a fatal alert.
enum class Alert : uint8_t { UnexpectedMessage = 10, BadRecordMac = 20, HandshakeFailure = 40, IllegalParameter = 47 };

inline void require(bool condition, Alert alert) {
    if (!condition) throw alert;
}

struct Record {
    Content type;
    Bytes data;
};

// The keys of one direction.
struct RecordKeys {
    Bytes macSecret;
    Aes cipher;
    uint64_t sequence = 0;
};

struct KeyBlock {
    static constexpr size_t kLongest = 136;

    // The two MAC secrets, the two keys and the two IVs; each time the host's comes first.
    KeyBlock(ByteView bytes, size_t keyLength);

    RecordKeys fromHost;
    RecordKeys toHost;
};

// Without keys, a record is in the clear.
Bytes writeRecord(Content type, ByteView data, std::optional<RecordKeys>& keys);
Record readRecord(ByteReader& in, std::optional<RecordKeys>& keys);

}  // namespace ksr::sim
