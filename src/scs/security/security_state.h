// What the security code keeps for each device, and how commands pass through it.
#pragma once

#include <atomic>
#include <memory>

#include "pal/crypto/protected_secret.h"
#include "pal/locked.h"
#include "pal/result.h"
#include "pal/secret.h"

namespace ksr {

// Protects a device's commands and replies. Pumping thread only. Requests are wrapped in the order in which they are
// sent, and every reply is unwrapped, even one that nobody waits for any more.
class ScsSecureChannel {
public:
    virtual ~ScsSecureChannel() = default;

    // Only while a session is established.
    virtual PalStatus wrap(SecretBytes& request, uint32_t& replySize) = 0;
    // For the reply to a request that was wrapped. It fails if the session has ended since.
    virtual PalStatus unwrap(SecretBytes& reply) = 0;

    virtual bool established() const = 0;
    // Of the cipher that was agreed, in bytes; 0 without a session.
    virtual size_t keyLength() const = 0;
    // Readies the session for the device's next initialisation.
    virtual void reset() = 0;
    // Ends the session, with a closing alert if `notify`.
    virtual void close(bool notify) = 0;
};

// Enciphers the payloads of template commands, in place, on sensors that require it. Pumping thread only.
class ScsPayloadCipher {
public:
    virtual ~ScsPayloadCipher() = default;

    virtual PalStatus encrypt(ByteSpan payload) = 0;
    virtual PalStatus decrypt(SecretBytes& payload) = 0;  // also strips its padding
};

// What a verification leaves for the sensor to confirm.
struct ScsMatchContext {
    SecretBytes templatePart;  // the packed template that matched
    SecretBytes data;
    uint64_t capture = 0;  // the device's last capture when the template was set (ScsCaptureMark); 0 without one
    SecretBytes keyBlock;  // which key block the match vouches for, opaque; empty for none
};

// The same as a device keeps it, perhaps until the next swipe. The second part is what the sensor released, a key.
struct ScsKeptMatchContext {
    SecretBytes templatePart;
    ProtectedSecret data;
    uint64_t capture = 0;
    SecretBytes keyBlock;
};

struct ScsSecurityState {
    bool channelEstablished() const { return channel && channel->established(); }

    std::unique_ptr<ScsSecureChannel> channel;        // null on a device that has none
    std::unique_ptr<ScsPayloadCipher> payloadCipher;  // null until a key was agreed
    std::atomic<bool> alertSuppression = false;
    Locked<SecretBytes> authRecord;  // memory-protected; empty when there is none
    Locked<ScsKeptMatchContext> matchContext;
    Locked<ProtectedSecret> pairingKey;  // once it was read from its store
    std::optional<uint32_t> preBootImageVersion;
};

}  // namespace ksr
