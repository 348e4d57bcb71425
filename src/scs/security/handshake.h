// The host's side of one handshake: which messages it takes, in which order, and what it answers. It knows no device.
// It lives no longer than the handshake, and takes the host's keys with it.
#pragma once

#include <functional>
#include <variant>

#include "pal/crypto/random.h"
#include "pal/crypto/rsa.h"
#include "scs/security/key_schedule.h"
#include "scs/security/records.h"

namespace ksr {

// Security mode 3.
struct SslSharedKey {
    SecretBytes pairingKey;  // 32 bytes
};

// Security mode 5.
struct SslCertificates {
    RsaPublicKey sensorKey;
    Bytes hostModulus;  // most significant byte first
    // Signs 36 bytes of MD5 and SHA-1 for the host, in the byte order of pal/crypto/rsa.h.
    std::function<Result<Bytes>(ByteView hashes)> sign;
};

using SslCredentials = std::variant<SslSharedKey, SslCertificates>;
using SslRandomSource = std::function<PalStatus(ByteSpan)>;

// What a handshake leaves for the session, and what the next one resumes.
struct SslAgreement {
    Bytes sessionId;  // the sensor's 7 bytes, or none
    CipherSuiteEntry suite;
    ProtectedSecret master;
    SslRandom mixedRandoms{};  // client XOR server
};

class SslHandshake {
public:
    // Both references must outlive it.
    SslHandshake(SslRecordLayer& records, SslAgreement& agreement, SslCredentials credentials, SslRandomSource random)
        : records_(records), agreement_(agreement), credentials_(std::move(credentials)), random_(std::move(random)) {}

    PalStatus sendHello();

    // What the sensor sent. Anything out of place raises an alert in the record layer.
    PalStatus scsSslHandleHandshake(ByteView messages);
    PalStatus onChangeCipherSpec(ByteView data);
    void onAcknowledged();

    // The records that are waiting to be sent.
    SecretBytes takeFlight() { return std::exchange(flight_, {}).take(); }
    // Only ever after the sensor's Finished was verified.
    bool complete() const { return expected_ == Expected::Nothing; }

private:
    enum class Message : uint8_t;
    enum class Expected { ServerHello, CertificateRequest, ServerHelloDone, Finished, Acknowledgement, Nothing };

    PalStatus onMessage(Message type, ByteView body);
    PalStatus onServerHello(ByteView body);
    PalStatus onCertificateRequest(ByteView body);
    PalStatus onServerHelloDone();
    PalStatus onFinished(ByteView body);

    Result<Bytes> keyExchange();
    Result<Bytes> encipher(ByteView preMaster) const;
    Result<Bytes> certifiedKeyExchange(const SslCertificates& keys);
    PalStatus sendFinished();
    PalStatus send(SslContent type, ByteView data);

    PalStatus deriveKeys();
    Result<SecretBytes> hashes(std::string_view sender) const;
    Bytes frame(Message type, ByteView body);
    const SslCertificates* certificates() const { return std::get_if<SslCertificates>(&credentials_); }

    SslRecordLayer& records_;
    SslAgreement& agreement_;
    const SslCredentials credentials_;
    const SslRandomSource random_;

    Expected expected_ = Expected::ServerHello;
    bool resumed_ = false;
    bool certificateRequested_ = false;
    SslRandoms randoms_;
    Bytes transcript_;
    SecretWriter flight_;
};

}  // namespace ksr
