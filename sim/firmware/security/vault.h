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

    // For the commands that follow: where the last two would release data, they answer success with none, and
    // encipher nothing.
    void releaseNothing(bool nothing) { releasesNothing_ = nothing; }

private:
    std::optional<Bytes> openSealedRecord(ByteView record) const;

    Family family_;
    const Ownership& ownership_;
    Tulmar tulmar_;
    std::optional<Bytes> held_;  // the secret of the template that was unwrapped last
    Bytes released_;             // that of the last match
    bool releasesNothing_ = false;
};

}  // namespace ksr::sim
