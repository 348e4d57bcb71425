// A GET_PRINT request, taken apart.
#pragma once

#include <map>
#include <optional>

#include "sim/firmware/profile.h"

namespace ksr::sim {

using Registers = std::map<uint32_t, uint32_t>;

struct ScanRequest {
    // The values that one pass gives the swept register's field, in order; the passes repeat them.
    struct Sweep {
        std::vector<uint32_t> pass;
        uint32_t repeats = 1;
    };
    struct Encryption {
        Bytes key;
        Bytes iv;
        Bytes digestKey;  // all zero when no digest is wanted
    };
    struct Ring {
        uint32_t next, limit, first, last;  // flash addresses
    };

    size_t lineSize = 0;
    size_t lineCount = 0;  // 0: until stopped
    Registers registers;   // as the script left them

    bool readsCodingPads = false;
    uint32_t lineTime = 0;  // us
    uint32_t bitDepth = 0;
    uint32_t sweepTarget = 0;

    bool wantsConfiguration = false;
    bool waitsForFinger = false;
    bool sleeps = false;  // until the finger wakes it
    std::optional<Sweep> sweep;
    Bytes gainTable;
    std::optional<Encryption> encryption;
    std::optional<Ring> ring;
};

// Nothing when a record runs past the end, or one that the firmware knows has the wrong size or content.
std::optional<ScanRequest> parseScanRequest(ByteView request, const Profile& profile);

}  // namespace ksr::sim
