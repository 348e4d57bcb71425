// One session of the secure channel, from its handshake to its end. Bytes in, bytes out: it knows no device, and
// belongs to one thread at a time.
#pragma once

#include "scs/security/handshake.h"

namespace ksr {

// Sends a request as it is, and gives the sensor's reply: whole to a handshake command, else only if it says success.
using SslExchange = std::function<Result<SecretBytes>(ByteView request)>;

class SecureChannelSession {
public:
    explicit SecureChannelSession(SslRandomSource random = palCryptoRng) : random_(std::move(random)) {}

    // Resumes the session before it, if there was one and the sensor remembers it. On a failure the sensor is told of
    // the alert, if one was raised, and the session is of no further use.
    PalStatus shakeHands(SslCredentials credentials, const SslExchange& exchange);

    // The same a command at a time, for a caller that sends them and waits for the answers in its own way. Each gives
    // the handshake command to send next; the answer to the last gives none. After a failure of either, the caller
    // calls abandonHandshake.
    Result<SecretBytes> beginHandshake(SslCredentials credentials);
    Result<std::optional<SecretBytes>> onHandshakeAnswer(ByteView answer);
    // The command that tells the sensor of the alert that was raised, if one was. The session is of no further use.
    std::optional<SecretBytes> abandonHandshake();

    // A sensor that sent a session key needs no second handshake: it is handed the session back, under that key.
    bool holdsSessionKey() const { return !sessionKey_.empty(); }
    PalStatus handBack(const SslExchange& exchange);
    // What handBack sends. The session is back once the sensor answers it with success.
    Result<SecretBytes> handBackCommand();

    // These two are for a session that was established. Once it has failed they answer KSR_STATUS_CHANNEL_FAILED.
    Result<SecretBytes> scsSslMakeAppRecord(ByteView request);
    // Only what passed the MAC comes out. After a failure, see whether it raised an alert.
    Result<SecretBytes> readReply(ByteView reply);
    std::optional<SslAlert> takeRaisedAlert() { return records_.takeRaisedAlert(); }

    // Gives the closing alert, and fails the session.
    Result<SecretBytes> close();
    // Forgets the keys.
    void fail();
    bool failed() const { return failed_; }

    size_t keyLength() const { return agreement_.suite.keyLength; }

private:
    using ApplicationData = std::optional<SecretBytes>;

    Result<SecretBytes> nextFlight();
    Result<ApplicationData> scsSslReadRecords(ByteView records, SslHandshake* handshake);
    PalStatus onControlRecord(const SslRecord& record, SslHandshake* handshake);
    PalStatus onAlert(ByteView alert, SslHandshake* handshake);

    const SslRandomSource random_;
    SslRecordLayer records_;
    SslAgreement agreement_;
    ProtectedSecret sessionKey_;
    bool failed_ = false;
    // While one is under way; it refers to the two above, and goes first.
    std::optional<SslHandshake> handshake_;
    size_t flightsAnswered_ = 0;
};

}  // namespace ksr
