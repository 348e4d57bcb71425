// Who owns the sensor, and the keys that follow from that. Held in the sensor's own fuses: it outlasts power.
#pragma once

#include "sim/firmware/profile.h"
#include "sim/firmware/protocol.h"

namespace ksr::sim {

// The commands take whole requests of the right length. The profile and the flash must outlive it.
class Ownership {
public:
    Ownership(const Profile& profile, FlashChip& flash) : profile_(profile), flash_(flash) {}

    bool owned() const { return owned_; }
    SecurityMode mode() const;

    // 32 bytes that differ for every unit, owner and purpose.
    Bytes key(std::string_view purpose) const;
    const Bytes& pairingKey() const { return pairingKey_; }    // mode 3
    const Bytes& hostModulus() const { return hostModulus_; }  // mode 5; most significant byte first

    Reply info() const;
    Reply certificate() const;
    Reply take(ByteView request);
    Reply takeEx(ByteView request);
    Reply reset(ByteView request);
    Reply rewritePmSector();

private:
    Status begin();

    const Profile& profile_;
    FlashChip& flash_;
    bool owned_ = false;
    uint16_t generation_ = 0;  // owners so far
    Bytes ownerKey_;
    Bytes pairingKey_;
    Bytes resetKey_;
    Bytes hostModulus_;
};

}  // namespace ksr::sim
