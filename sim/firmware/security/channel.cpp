#include "sim/firmware/security/channel.h"

#include "pal/crypto/rsa.h"
#include "sim/firmware/security/factory_keys.h"

namespace ksr::sim {
namespace {

constexpr uint16_t kHelloVersion = 0x0300;
constexpr size_t kRandomSize = 32;
constexpr size_t kSessionIdSize = 7;
constexpr size_t kSecretSize = 48;  // of the pre-master and the master secret
constexpr size_t kRsaSize = 256;
constexpr uint8_t kWarning = 1;
constexpr uint8_t kFatal = 2;
constexpr uint8_t kHandshakeComplete = 50;

// SSL 3.0's expansion, with the labels "A", "BB", "CCC" and so on.
Bytes expand(ByteView secret, ByteView firstRandom, ByteView secondRandom, size_t length) {
    ByteWriter out;
    for (size_t round = 0; out.size() < length; ++round) {
        const Bytes label(round + 1, static_cast<uint8_t>('A' + round));
        const Bytes inner = digestOf(PAL_CRYPTO_SHA1, {label, secret, firstRandom, secondRandom});
        out.bytes(digestOf(PAL_CRYPTO_MD5, {secret, inner}));
    }
    return copyOf(out.written().first(length));
}

Bytes rsaDecrypt(ByteView cipherText) {
    const auto plain = palCryptoRsaDecrypt(reversed(cipherText), *palCryptoRsaPrivateKeyCreate(sensorPrivateKeyBlob()));
    return plain.ok() ? copyOf(*plain) : Bytes();
}

}  // namespace

enum class Channel::Message : uint8_t {
    ClientHello = 1,
    ServerHello = 2,
    Certificate = 11,
    CertificateRequest = 13,
    ServerHelloDone = 14,
    CertificateVerify = 15,
    ClientKeyExchange = 16,
    Finished = 20,
};

bool Channel::isRecord(ByteView request) {
    if (request.size() <= 1) return false;
    return Content{request[0]} == Content::Alert || Content{request[0]} == Content::ApplicationData;
}

// One suite for each key length of 16, 24 and 32 bytes, in that order.
uint16_t Channel::suite() const {
    constexpr size_t kSharedKeySuites = 0x30;
    constexpr size_t kCertificateSuites = 0x42;
    constexpr size_t kShortestKey = 16;
    constexpr size_t kKeyStep = 8;
    const size_t first = usesCertificates() ? kCertificateSuites : kSharedKeySuites;
    return static_cast<uint16_t>(first + (profile_.channelKeyLength - kShortestKey) / kKeyStep);
}

Bytes Channel::handshake(ByteView request, Conduct conduct) {
    conduct_ = conduct;
    ByteReader in(request);
    const ByteView records = in.bytes(in.skip(1).u16());
    try {
        require(!records.empty() && in.atEnd(), Alert::IllegalParameter);
        return onRecords(records);
    } catch (const Alert alert) {
        return fail(alert);
    }
}

Bytes Channel::onRecords(ByteView records) {
    constexpr size_t kFirstMessageAt = 5;
    const Content first{records[0]};
    if (first == Content::Alert) {
        session_ = {};
        return Reply().onWire();
    }
    // A host may begin anew at any time.
    if (first == Content::Handshake &&
        Message{ByteReader(records).skip(kFirstMessageAt).u8()} == Message::ClientHello) {
        session_ = {};
    }
    require(!established(), Alert::UnexpectedMessage);

    ByteWriter answer;
    for (ByteReader in(records); !in.atEnd() && !established();) {
        const Record record = readRecord(in, session_.fromHost);
        require(record.type == Content::Handshake || record.type == Content::ChangeCipherSpec,
                Alert::UnexpectedMessage);
        answer.bytes(record.type == Content::Handshake ? onMessages(record.data) : onChangeCipherSpec(record.data));
    }
    require(answer.size() > 0, Alert::HandshakeFailure);  // the flight stopped short
    return answer.take();
}

Bytes Channel::onMessages(ByteView messages) {
    ByteWriter answer;
    for (ByteReader in(messages); !in.atEnd();) {
        const Message type{in.u8()};
        const ByteView body = in.bytes(in.u24be());
        require(in.ok(), Alert::IllegalParameter);
        answer.bytes(onMessage(type, body));
    }
    return answer.take();
}

Bytes Channel::onMessage(Message type, ByteView body) {
    const auto is = [&](Expected expected, Message wanted) { return session_.expected == expected && type == wanted; };

    if (is(Expected::Hello, Message::ClientHello)) return onHello(body);
    if (is(Expected::Finished, Message::Finished)) {
        require(sameBytes(body, handshakeHashes("CLNT")), Alert::HandshakeFailure);
        return complete();
    }
    if (is(Expected::Certificate, Message::Certificate)) {
        onCertificate(body);
    } else if (is(Expected::KeyExchange, Message::ClientKeyExchange)) {
        onKeyExchange(body);
    } else {
        require(is(Expected::CertificateVerify, Message::CertificateVerify), Alert::UnexpectedMessage);
        onCertificateVerify(body);
    }
    message(type, body);
    return {};
}

Bytes Channel::onHello(ByteView body) {
    ByteReader in(body);
    require(in.u16be() == kHelloVersion, Alert::HandshakeFailure);
    session_.hostRandom = copyOf(in.bytes(kRandomSize));
    const ByteView id = in.bytes(in.u8());
    bool offered = false;
    for (ByteReader suites(in.bytes(in.u16be())); !suites.atEnd();) offered |= suites.u16be() == suite();
    const uint8_t compressionMethods = in.u8();
    require(in.ok() && in.atEnd() && id.size() == kSessionIdSize && compressionMethods == 0, Alert::IllegalParameter);
    require(offered, Alert::HandshakeFailure);
    message(Message::ClientHello, body);

    session_.resumed = conduct_ != Conduct::Impostor && sameBytes(id, resumableId_);
    session_.id = session_.resumed ? resumableId_ : randomBytes(kSessionIdSize);
    session_.sensorRandom = randomBytes(kRandomSize);
    ByteWriter hello;
    hello.u16be(kHelloVersion).bytes(session_.sensorRandom).u8(kSessionIdSize).bytes(session_.id).u16be(suite()).u8(0);

    ByteWriter flight;
    flight.bytes(message(Message::ServerHello, hello.written()));
    if (session_.resumed) {
        session_.master = resumableMaster_;
        session_.expected = Expected::ChangeCipherSpec;
    } else {
        const Bytes oneRsaTypeNoAuthorities = {1, 1, 0, 0};
        if (usesCertificates()) flight.bytes(message(Message::CertificateRequest, oneRsaTypeNoAuthorities));
        flight.bytes(message(Message::ServerHelloDone, {}));
        session_.expected = usesCertificates() ? Expected::Certificate : Expected::KeyExchange;
    }
    const Bytes record = writeRecord(Content::Handshake, flight.written(), session_.toHost);
    return session_.resumed ? joined({record, finishedFlight()}) : record;
}

// Two lengths, then the key: its size and exponent, big-endian like every field of the handshake, and the modulus.
// All three must be the owner's.
void Channel::onCertificate(ByteView body) {
    const Bytes lengths = {0x00, 0x01, 0x15, 0x00, 0x01, 0x08};
    ByteReader in(body);
    require(sameBytes(in.bytes(lengths.size()), lengths), Alert::IllegalParameter);
    const uint32_t modulusSize = in.u32be();
    const uint32_t exponent = in.u32be();
    require(in.ok(), Alert::IllegalParameter);
    const Bytes& owners = ownership_.hostModulus();
    require(modulusSize == owners.size() && exponent == kRsaUsualExponent && sameBytes(in.rest(), owners),
            Alert::HandshakeFailure);
    session_.expected = Expected::KeyExchange;
}

void Channel::onKeyExchange(ByteView body) {
    require(body.size() == (usesCertificates() ? kRsaSize : kSecretSize), Alert::IllegalParameter);
    Bytes preMaster =
        usesCertificates()
            ? rsaDecrypt(body)
            : Aes{.key = copyOf(slice(ownership_.pairingKey(), 0, profile_.channelKeyLength))}.decrypt(body);

    // A secret that does not decipher shows only later, when the host's Finished fails.
    const bool sound = preMaster.size() == kSecretSize && loadU16be(preMaster, 0) == kHelloVersion;
    if (!sound || conduct_ == Conduct::Impostor) preMaster = randomBytes(kSecretSize);
    session_.master = expand(preMaster, session_.hostRandom, session_.sensorRandom, kSecretSize);
    session_.expected = usesCertificates() ? Expected::CertificateVerify : Expected::ChangeCipherSpec;
}

void Channel::onCertificateVerify(ByteView body) {
    const RsaPublicKey owner{kRsaUsualExponent, reversed(ownership_.hostModulus())};
    const PalStatus verdict = palCryptoRsaVerify(reversed(body), handshakeHashes(""), PAL_CRYPTO_SHA1_MD5, owner);
    require(verdict == PAL_STATUS_SUCCESS || conduct_ == Conduct::Impostor, Alert::HandshakeFailure);
    session_.expected = Expected::ChangeCipherSpec;
}

Bytes Channel::onChangeCipherSpec(ByteView data) {
    require(session_.expected == Expected::ChangeCipherSpec, Alert::UnexpectedMessage);
    require(sameBytes(data, Bytes{1}), Alert::IllegalParameter);
    session_.fromHost = keyBlock().fromHost;
    session_.expected = Expected::Finished;
    return conduct_ == Conduct::Impostor ? complete() : Bytes();
}

Bytes Channel::complete() {
    session_.expected = Expected::Command;
    if (session_.resumed) return writeRecord(Content::Alert, Bytes{kWarning, kHandshakeComplete}, session_.toHost);

    const Bytes flight = finishedFlight();
    if (usesCertificates())
        return joined({flight, seal(sessionKey(xored(session_.hostRandom, session_.sensorRandom)))});
    resumableId_ = session_.id;
    resumableMaster_ = session_.master;
    return flight;
}

// Frames a message of either side. All but Finished go into the transcript.
Bytes Channel::message(Message type, ByteView body) {
    ByteWriter framed;
    framed.u8(static_cast<uint8_t>(type)).u24be(static_cast<uint32_t>(body.size())).bytes(body);
    if (type != Message::Finished) session_.transcript = joined({session_.transcript, framed.written()});
    return framed.take();
}

Bytes Channel::finishedFlight() {
    const Bytes change = writeRecord(Content::ChangeCipherSpec, Bytes{1}, session_.toHost);
    session_.toHost = keyBlock().toHost;
    Bytes hashes = handshakeHashes("SRVR");
    if (conduct_ == Conduct::WrongFinished) hashes.back() ^= 1;
    return joined({change, writeRecord(Content::Handshake, message(Message::Finished, hashes), session_.toHost)});
}

Bytes Channel::handshakeHashes(std::string_view sender) const {
    const auto hash = [&](PalCryptoAlgorithm algorithm, size_t padSize) {
        const Bytes& master = session_.master;
        const Bytes inner =
            digestOf(algorithm, {session_.transcript, viewOf(sender), master, Bytes(padSize, kInnerPad)});
        return digestOf(algorithm, {master, Bytes(padSize, kOuterPad), inner});
    };
    return joined({hash(PAL_CRYPTO_MD5, kMd5PadSize), hash(PAL_CRYPTO_SHA1, kSha1PadSize)});
}

KeyBlock Channel::keyBlock() const {
    return {expand(session_.master, session_.sensorRandom, session_.hostRandom, KeyBlock::kLongest),
            profile_.channelKeyLength};
}

// Derived, not drawn, so that the sensor can find it again after it has lost its memory.
Bytes Channel::sessionKey(ByteView mixedRandoms) const { return hmacOf(ownership_.key("session"), {mixedRandoms}); }

Reply Channel::restoreSession(ByteView request) {
    ByteReader outer(request.subspan(1));
    const Bytes key = sessionKey(outer.bytes(kRandomSize));
    const ByteView iv = outer.bytes(kCipherBlock);
    const Bytes saved = cbc(key, iv).decrypt(outer.rest());

    ByteReader in(saved);
    const uint64_t hostHasRead = in.skip(kSecretSize).u64be();
    const uint64_t hostHasWritten = in.u64be();
    KeyBlock keys(in.bytes(KeyBlock::kLongest), profile_.channelKeyLength);
    if (in.u16() != suite() || !allAre(in.rest(), 0)) return Status::NotAuthentic;

    keys.toHost.sequence = hostHasRead;
    keys.fromHost.sequence = hostHasWritten;
    session_ = {.expected = Expected::Command, .fromHost = keys.fromHost, .toHost = keys.toHost};
    return Status::Ok;
}

Channel::Opened Channel::open(ByteView request) {
    if (Content{request[0]} == Content::Alert) {
        session_ = {};
        return {.answer = Reply().onWire()};
    }
    try {
        require(established(), Alert::UnexpectedMessage);
        ByteReader in(request);
        Record record = readRecord(in, session_.fromHost);
        require(in.atEnd() && !record.data.empty(), Alert::IllegalParameter);
        return {.command = std::move(record.data)};
    } catch (const Alert alert) {
        return {.answer = fail(alert)};
    }
}

Bytes Channel::fail(Alert alert) {
    Bytes record = writeRecord(Content::Alert, Bytes{kFatal, static_cast<uint8_t>(alert)}, session_.toHost);
    session_ = {};
    resumableId_.clear();
    return record;
}

}  // namespace ksr::sim
