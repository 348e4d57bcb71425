// The template commands: the sensor wraps a template together with a secret, and releases the secret after a match.
#pragma once

#include "sim/firmware/security/ownership.h"
#include "sim/firmware/security/print_cipher.h"
#include "sim/firmware/security/tulmar.h"

namespace ksr::sim {

// The commands take whole requests. The ownership must outlive it.
class Vault {
public:
    Vault(Family family, const Ownership& ownership) : family_(family), ownership_(ownership), tulmar_(family) {}

    Reply exchangeKey(ByteView request) { return tulmar_.exchange(request); }
    Reply signEnc(ByteView request);
    Reply decVerify(ByteView request);
    Reply matchVerify(ByteView request, const PrintCipher& prints);
    Reply getAuthData(ByteView request);

    // What the last two send where they would release data: the data; no cipher text at all; or an empty payload,
    // enciphered, which is its padding alone. For the commands that follow.
    enum class Release { Data, Nothing, PaddingAlone };
    void release(Release what) { release_ = what; }

private:
    std::optional<Bytes> openSealedRecord(ByteView record) const;

    Family family_;
    const Ownership& ownership_;
    Tulmar tulmar_;
    std::optional<Bytes> held_;  // the secret of the template that was unwrapped last
    Bytes released_;             // that of the last match
    Release release_ = Release::Data;
};

}  // namespace ksr::sim
