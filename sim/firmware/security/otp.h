// The three one-time-password commands. A seed leaves the sensor only wrapped, as the host's credential block.
#pragma once

#include "sim/firmware/security/ownership.h"

namespace ksr::sim {

// The commands take whole requests of the right length. The ownership must outlive it.
class Otp {
public:
    explicit Otp(const Ownership& ownership) : ownership_(ownership) {}

    Reply createClientAuthToken(ByteView request);
    Reply provisionSeed(ByteView request);
    Reply createTotpToken(ByteView request) const;

private:
    const Ownership& ownership_;
    Bytes nonce_;  // of the last token, until a seed has come with it
};

}  // namespace ksr::sim
