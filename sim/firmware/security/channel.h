// The server's side of the secure channel: the handshake, the session, and commands inside records.
#pragma once

#include "sim/firmware/security/ownership.h"
#include "sim/firmware/security/records.h"

namespace ksr::sim {

// The profile and the ownership must outlive it.
class Channel {
public:
    enum class Conduct {
        Honest,
        WrongFinished,
        Impostor,  // lacks the key, and carries on regardless
    };

    // A command, or else what to answer at once.
    struct Opened {
        std::optional<Bytes> command;
        Bytes answer;
    };

    Channel(const Profile& profile, const Ownership& ownership) : profile_(profile), ownership_(ownership) {}

    // The commands that share a first byte with records are one byte long.
    static bool isRecord(ByteView request);

    // Answers with records, and no status word before them.
    Bytes handshake(ByteView request, Conduct conduct);
    Reply restoreSession(ByteView request);

    Opened open(ByteView request);
    Bytes seal(ByteView reply) { return writeRecord(Content::ApplicationData, reply, session_.toHost); }

    bool established() const { return session_.expected == Expected::Command; }

private:
    enum class Expected { Hello, Certificate, KeyExchange, CertificateVerify, ChangeCipherSpec, Finished, Command };
    enum class Message : uint8_t;

    struct Session {
        Expected expected = Expected::Hello;
        bool resumed = false;
        Bytes id;
        Bytes hostRandom;
        Bytes sensorRandom;
        Bytes master;
        Bytes transcript;
        std::optional<RecordKeys> fromHost;
        std::optional<RecordKeys> toHost;
    };

    bool usesCertificates() const { return profile_.ownedMode == SecurityMode::Certificate; }
    uint16_t suite() const;

    Bytes onRecords(ByteView records);
    Bytes onMessages(ByteView messages);
    Bytes onMessage(Message type, ByteView body);
    Bytes onHello(ByteView body);
    void onCertificate(ByteView body);
    void onKeyExchange(ByteView body);
    void onCertificateVerify(ByteView body);
    Bytes onChangeCipherSpec(ByteView data);
    Bytes complete();

    Bytes message(Message type, ByteView body);
    Bytes finishedFlight();
    Bytes handshakeHashes(std::string_view sender) const;
    KeyBlock keyBlock() const;
    Bytes sessionKey(ByteView mixedRandoms) const;
    Bytes fail(Alert alert);

    const Profile& profile_;
    const Ownership& ownership_;
    Conduct conduct_ = Conduct::Honest;
    Session session_;
    Bytes resumableId_;
    Bytes resumableMaster_;
};

}  // namespace ksr::sim
