// The Tulmar key exchange, and the cipher that it keys for the payloads of the template commands.
#pragma once

#include <optional>

#include "sim/firmware/profile.h"
#include "sim/firmware/protocol.h"
#include "sim/firmware/security/primitives.h"

namespace ksr::sim {

// On a family without the exchange, payloads pass unchanged.
class Tulmar {
public:
    explicit Tulmar(Family family) : family_(family) {}

    Reply exchange(ByteView request);

    // The other two need it.
    bool ready() const { return family_ == Family::Sorvix || fromHost_; }
    Bytes fromHost(ByteView payload);
    Bytes toHost(ByteView payload);

private:
    Family family_;
    std::optional<Aes> fromHost_;
    std::optional<Aes> toHost_;
};

}  // namespace ksr::sim
