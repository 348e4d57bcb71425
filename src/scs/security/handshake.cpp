/*
 * Runs the host's side of an SSL 3.0 style handshake as a state machine: expected_ names the one
 * step that may come next, and anything else raises an alert. Incoming messages pass from
 * scsSslHandleHandshake through onMessage to a handler, which may add records to flight_. Each
 * message but Finished also joins transcript_, in the order sent or received, and the proofs of
 * both sides are hashes over it. A full handshake draws a new master secret and the host finishes
 * first; a resumed one reuses the old secret and the sensor finishes first.
 */
#include "scs/security/handshake.h"

#include "pal/crypto/cipher.h"

namespace ksr {
namespace {

constexpr uint8_t kSessionIdSize = 7;
constexpr uint8_t kChangeCipherSpecByte = 1;
constexpr uint8_t kRsaCertificateType = 1;
constexpr size_t kShortestCertificateRequest = 4;
// Where a chain's length and its first certificate's would stand. The sensor wants these values.
constexpr std::array<uint8_t, 6> kCertificatePrefix{0x00, 0x01, 0x15, 0x00, 0x01, 0x08};

}  // namespace

enum class SslHandshake::Message : uint8_t {
    ClientHello = 1,
    ServerHello = 2,
    Certificate = 11,
    CertificateRequest = 13,
    ServerHelloDone = 14,
    CertificateVerify = 15,
    ClientKeyExchange = 16,
    Finished = 20,
};

PalStatus SslHandshake::sendHello() {
    PAL_TRY(random_(randoms_.client));
    const SslSuites& suites = certificates() ? kSslCertificateSuites : kSslSharedKeySuites;
    ByteWriter hello;
    hello.u16be(kSslVersion).bytes(randoms_.client);
    // The field is seven bytes long even with no session to resume; then it is all filler.
    // onServerHello accepts only ids of zero or seven bytes, which keeps the subtraction from
    // wrapping.
    hello.u8(kSessionIdSize).bytes(agreement_.sessionId).fill(kSessionIdSize - agreement_.sessionId.size());
    // The length counts bytes, not suites: three suites give 6.
    hello.u16be(static_cast<uint16_t>(2 * suites.size()));
    for (const CipherSuiteEntry& suite : suites) hello.u16be(suite.id);
    hello.u8(0);  // no compression methods
    return send(SslContent::Handshake, frame(Message::ClientHello, hello.written()));
}

PalStatus SslHandshake::scsSslHandleHandshake(ByteView messages) {
    ByteReader in(messages);
    // One record may carry several messages. The body runs at least once, so an empty record fails
    // its first read and raises the alert.
    do {
        const Message type{in.u8()};
        const ByteView body = in.bytes(in.u24be());
        if (!in.ok()) return records_.raise(SslAlert::IllegalParameter);
        PAL_TRY(onMessage(type, body));
    } while (!in.atEnd());
    return PAL_STATUS_SUCCESS;
}

PalStatus SslHandshake::onMessage(Message type, ByteView body) {
    // Called only to enter the message in the transcript. That has to precede the handler, which
    // may hash the transcript for a reply that must cover this message.
    frame(type, body);
    switch (expected_) {
        case Expected::ServerHello:
            if (type == Message::ServerHello) return onServerHello(body);
            break;
        case Expected::CertificateRequest:
            if (type == Message::CertificateRequest) return onCertificateRequest(body);
            [[fallthrough]];  // the sensor need not ask
        case Expected::ServerHelloDone:
            if (type == Message::ServerHelloDone) return onServerHelloDone();
            break;
        case Expected::Finished:
            if (type == Message::Finished) return onFinished(body);
            break;
        case Expected::Acknowledgement:
        case Expected::Nothing: break;
    }
    return records_.raise(SslAlert::IllegalParameter);
}

PalStatus SslHandshake::onServerHello(ByteView body) {
    ByteReader in(body);
    const uint16_t version = in.u16be();
    randoms_.server = in.array<kSslRandomSize>();
    if (in.atEnd() || version != kSslVersion) return records_.raise(SslAlert::HandshakeFailure);
    const ByteView id = in.bytes(in.u8());
    const CipherSuiteEntry suite = scsSslFindCipherSuite(in.u16be());
    const uint8_t compression = in.u8();
    if (!in.ok() || (!id.empty() && id.size() != kSessionIdSize) || compression != 0) {
        return records_.raise(SslAlert::IllegalParameter);
    }
    // Before any session exists the host's own id is empty too, so without the first test an empty
    // answer would pass for a resumed session.
    resumed_ = !id.empty() && sameBytes(id, agreement_.sessionId);
    // A resumed session must keep its suite. The test has to come before agreement_.suite is
    // overwritten below.
    if (suite.keyLength == 0 || (resumed_ && suite != agreement_.suite)) {
        return records_.raise(SslAlert::HandshakeFailure);
    }

    agreement_.sessionId = copyOf(id);
    agreement_.suite = suite;
    std::ranges::transform(randoms_.client, randoms_.server, agreement_.mixedRandoms.begin(), std::bit_xor<uint8_t>());
    // Both ends still hold the master secret, so the new randoms are enough for fresh keys and no
    // key exchange follows. deriveKeys reads the suite and the server's random, which are set by
    // now.
    if (resumed_) {
        expected_ = Expected::Finished;
        return deriveKeys();
    }
    expected_ = certificates() ? Expected::CertificateRequest : Expected::ServerHelloDone;
    return PAL_STATUS_SUCCESS;
}

PalStatus SslHandshake::onCertificateRequest(ByteView body) {
    ByteReader in(body);
    const ByteView types = in.bytes(in.u8());
    if (body.size() < kShortestCertificateRequest || types.empty()) return records_.raise(SslAlert::IllegalParameter);
    // Only the first type in the list counts: a list with RSA in second place is refused.
    if (types.front() != kRsaCertificateType) return records_.raise(SslAlert::UnsupportedCertificate);
    certificateRequested_ = true;
    expected_ = Expected::ServerHelloDone;
    return PAL_STATUS_SUCCESS;
}

PalStatus SslHandshake::onServerHelloDone() {
    // certificateRequested_ is set only in a state that onServerHello enters when there are
    // certificates, so the dereference holds. If the sensor did not ask, the key exchange goes out
    // alone.
    PAL_TRY_ASSIGN(const Bytes messages, certificateRequested_ ? certifiedKeyExchange(*certificates()) : keyExchange());
    PAL_TRY(send(SslContent::Handshake, messages));
    expected_ = Expected::Finished;
    return sendFinished();
}

PalStatus SslHandshake::onChangeCipherSpec(ByteView data) {
    // Finished is expected only once the key exchange or the resumption has been reached, so there
    // are keys to switch to. A second ChangeCipherSpec is refused.
    if (expected_ != Expected::Finished || records_.readsEnciphered()) {
        return records_.raise(SslAlert::UnexpectedMessage);
    }
    if (ByteReader(data).u8() != kChangeCipherSpecByte) return records_.raise(SslAlert::IllegalParameter);
    records_.scsSslReadCipherOn();
    return PAL_STATUS_SUCCESS;
}

PalStatus SslHandshake::onFinished(ByteView body) {
    // A Finished that arrives before the sensor's ChangeCipherSpec came in the clear and proves
    // nothing.
    if (!records_.readsEnciphered()) return records_.raise(SslAlert::UnexpectedMessage);
    PAL_TRY_ASSIGN(const SecretBytes wanted, hashes("SRVR"));
    if (!sameSecret(body, wanted)) return records_.raise(SslAlert::IllegalParameter);
    // When a session is resumed the sensor finishes first.
    expected_ = resumed_ ? Expected::Acknowledgement : Expected::Nothing;
    // In a full handshake the host's Finished has already gone out with the key exchange, so
    // nothing is left to send.
    return resumed_ ? sendFinished() : PAL_STATUS_SUCCESS;
}

void SslHandshake::onAcknowledged() {
    if (expected_ == Expected::Acknowledgement) expected_ = Expected::Nothing;
}

// Draws the secret that every key comes from, and gives the message that tells it to the sensor.
Result<Bytes> SslHandshake::keyExchange() {
    SecretArray<kSslSecretSize> preMaster;
    storeU16be(preMaster, 0, kSslVersion);
    PAL_TRY(random_(ByteSpan(preMaster).subspan(sizeof kSslVersion)));
    PAL_TRY_ASSIGN(const SecretBytes master, scsSslMasterSecret(preMaster, randoms_));
    PAL_TRY_ASSIGN(agreement_.master, ProtectedSecret::of(master));
    // Needs the master secret stored just above. The keys are only installed here; each direction
    // starts to use them at its own ChangeCipherSpec.
    PAL_TRY(deriveKeys());
    PAL_TRY_ASSIGN(const Bytes enciphered, encipher(preMaster));
    return frame(Message::ClientKeyExchange, enciphered);
}

Result<Bytes> SslHandshake::encipher(ByteView preMaster) const {
    if (certificates()) {
        PAL_TRY_ASSIGN(const Bytes enciphered, palCryptoRsaEncrypt(preMaster, certificates()->sensorKey));
        return reversedCopyOf(enciphered);
    }
    // The suite decides how much of the pairing key is used: a key length of 16 takes its first 16
    // bytes.
    const ByteView key = slice(std::get<SslSharedKey>(credentials_).pairingKey, 0, agreement_.suite.keyLength);
    SecretBytes enciphered = secretCopyOf(preMaster);
    AesBlock iv{};
    PAL_TRY(palCryptoEncrypt(enciphered, key, iv, PAL_CRYPTO_AES_CBC));
    return copyOf(enciphered);
}

Result<Bytes> SslHandshake::certifiedKeyExchange(const SslCertificates& keys) {
    ByteWriter certificate;
    // The key's size and exponent are big-endian, like every other field of the handshake.
    certificate.bytes(kCertificatePrefix)
        .u32be(static_cast<uint32_t>(keys.hostModulus.size()))
        .u32be(kRsaUsualExponent);
    ByteWriter messages;
    messages.bytes(frame(Message::Certificate, certificate.bytes(keys.hostModulus).written()));

    // The order matters: keyExchange sets the master secret that hashes reads, and enters its
    // message in the transcript. The signature thus covers everything up to the key exchange, but
    // not the CertificateVerify that carries it.
    PAL_TRY_ASSIGN(const Bytes exchange, keyExchange());
    PAL_TRY_ASSIGN(const SecretBytes soFar, hashes(""));
    PAL_TRY_ASSIGN(const Bytes signature, keys.sign(soFar));
    return messages.bytes(exchange).bytes(frame(Message::CertificateVerify, reversedCopyOf(signature))).take();
}

PalStatus SslHandshake::sendFinished() {
    // This record must be made before the write cipher is switched on, and Finished after it, so
    // that the first goes in the clear and the second enciphered.
    PAL_TRY(send(SslContent::ChangeCipherSpec, std::array{kChangeCipherSpecByte}));
    records_.scsSslWriteCipherOn();
    PAL_TRY_ASSIGN(const SecretBytes proof, hashes("CLNT"));
    return send(SslContent::Handshake, frame(Message::Finished, proof));
}

PalStatus SslHandshake::send(SslContent type, ByteView data) {
    // The record takes the cipher state of this moment, so later changes do not affect what is
    // already in flight_. Nothing is transmitted here.
    PAL_TRY_ASSIGN(const SecretBytes record, records_.scsSslMakeRecord(type, data));
    flight_.bytes(record);
    return PAL_STATUS_SUCCESS;
}

PalStatus SslHandshake::deriveKeys() {
    const size_t keyLength = agreement_.suite.keyLength;
    PAL_TRY_ASSIGN(const SecretBytes master, agreement_.master.reveal());
    PAL_TRY_ASSIGN(const SecretBytes block, scsSslKeyBlock(master, randoms_, SslRecordLayer::keyBlockSize(keyLength)));
    return records_.setKeys(block, keyLength);
}

// Covers the transcript as it stands at the call, so a caller must frame all that the hash should
// include beforehand.
Result<SecretBytes> SslHandshake::hashes(std::string_view sender) const {
    PAL_TRY_ASSIGN(const SecretBytes master, agreement_.master.reveal());
    return scsSslHandshakeHashes(transcript_, sender, master);
}

// Gives a message of either side its header. Unlike in SSL 3.0, no Finished goes into the transcript.
Bytes SslHandshake::frame(Message type, ByteView body) {
    const auto length = static_cast<uint32_t>(body.size());
    // The header is one byte of type and three of length: a body of 5 bytes gets the length 00 00
    // 05 and makes a message of 9.
    Bytes message = ByteWriter().u8(static_cast<uint8_t>(type)).u24be(length).bytes(body).take();
    if (type != Message::Finished) transcript_.insert(transcript_.end(), message.begin(), message.end());
    return message;
}

}  // namespace ksr
