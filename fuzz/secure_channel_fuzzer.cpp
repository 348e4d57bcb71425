// What a sensor answers during the handshake and after it. The input is a byte that chooses the mode, then answers:
// each is u8 count and as many records of u8 type, u8 length and data. A type with bit 7 set is MACed and enciphered
// under the session's true keys, and an empty handshake record of that kind becomes the true Finished.
#include "fuzz/fuzzer.h"
#include "scs/security/session.h"
#include "sim/firmware/security/factory_keys.h"
#include "sim/firmware/security/records.h"

namespace ksr::fuzz {
namespace {

constexpr uint8_t kSealed = 0x80;
constexpr uint8_t kDrawn = 0x5A;  // every random byte of the host's
constexpr size_t kServerRandomAt = 6;
constexpr uint16_t kSslVersion = 0x0300;

constexpr auto kChangeCipherSpec = static_cast<uint8_t>(sim::Content::ChangeCipherSpec);
constexpr auto kAlert = static_cast<uint8_t>(sim::Content::Alert);
constexpr auto kHandshake = static_cast<uint8_t>(sim::Content::Handshake);
constexpr auto kApplicationData = static_cast<uint8_t>(sim::Content::ApplicationData);

constexpr uint8_t kWarning = 1;
constexpr uint8_t kHandshakeComplete = 50;

// The sensor's handshake messages.
enum Message : uint8_t { kServerHello = 2, kCertificateRequest = 13, kServerHelloDone = 14, kFinished = 20 };

// Knows the host's randoms, and so needs none of its keys.
class Peer {
public:
    explicit Peer(ByteView script) : script_(script) {}

    bool atEnd() const { return script_.atEnd(); }
    bool hasFinished() const { return finished_; }
    size_t sealedData() const { return sealedData_; }

    Result<SecretBytes> answer(ByteView request, size_t keyLength) {
        constexpr size_t kFirstRecordAt = 3;
        ByteReader in(request);
        if (in.skip(kFirstRecordAt).u8() == kHandshake) note(in.bytes(in.skip(2).u16be()));
        return nextAnswer(keyLength);
    }

    SecretBytes nextAnswer(size_t keyLength) {
        SecretWriter out;
        for (uint8_t count = script_.u8(); count > 0 && !script_.atEnd(); --count) {
            const uint8_t type = script_.u8();
            const ByteView data = script_.bytes(script_.u8());
            out.bytes((type & kSealed) != 0 ? seal(sim::Content(type ^ kSealed), copyOf(data), keyLength)
                                            : plain(sim::Content{type}, data));
        }
        return out.take();
    }

private:
    void note(ByteView messages) { transcript_.insert(transcript_.end(), messages.begin(), messages.end()); }

    Bytes plain(sim::Content type, ByteView data) {
        if (type == sim::Content::Handshake && ByteReader(data).u8() == kServerHello) {
            serverRandom_ = ByteReader(data).skip(kServerRandomAt).array<kSslRandomSize>();
        }
        if (type == sim::Content::Handshake) note(data);
        std::optional<sim::RecordKeys> none;
        return sim::writeRecord(type, data, none);
    }

    Bytes seal(sim::Content type, Bytes data, size_t keyLength) {
        SslRandoms randoms{.server = serverRandom_};
        randoms.client.fill(kDrawn);
        const SecretBytes master =
            *scsSslMasterSecret(ByteWriter().u16be(kSslVersion).fill(46, kDrawn).take(), randoms);
        if (!keys_)
            keys_ = sim::KeyBlock(*scsSslKeyBlock(master, randoms, sim::KeyBlock::kLongest), keyLength ? keyLength : 32)
                        .toHost;
        if (type == sim::Content::Handshake && data.empty()) {
            data =
                ByteWriter().u8(kFinished).u24be(36).bytes(*scsSslHandshakeHashes(transcript_, "SRVR", master)).take();
        }
        finished_ |= type == sim::Content::Handshake;
        sealedData_ += type == sim::Content::ApplicationData;
        return sim::writeRecord(type, data, keys_);
    }

    ByteReader script_;
    Bytes transcript_;
    SslRandom serverRandom_{};
    std::optional<sim::RecordKeys> keys_;
    bool finished_ = false;
    size_t sealedData_ = 0;
};

SslCredentials credentialsFor(bool certified) {
    if (!certified) return SslSharedKey{SecretBytes(32, 1)};
    return SslCertificates{{kRsaUsualExponent, reversedCopyOf(sim::sensorModulus())}, Bytes(256, 2), [](ByteView) {
                               return Bytes(256, 3);
                           }};
}

// Gives how many replies the host took.
size_t converse(ByteView input) {
    ByteReader in(input);
    const bool certified = (in.u8() & 1) != 0;
    Peer peer(in.rest());
    SecureChannelSession session([](ByteSpan out) {
        std::ranges::fill(out, kDrawn);
        return PAL_STATUS_SUCCESS;
    });
    const auto exchange = [&](ByteView request) { return peer.answer(request, session.keyLength()); };
    if (session.shakeHands(credentialsFor(certified), exchange) != PAL_STATUS_SUCCESS) return 0;
    require(peer.hasFinished());

    size_t replies = 0;
    while (!peer.atEnd()) replies += session.readReply(peer.nextAnswer(session.keyLength())).ok();
    require(replies <= peer.sealedData());
    return replies;
}

Bytes soundScript(bool certified) {
    ByteWriter hello;
    hello.u8(kServerHello)
        .u24be(45)
        .u16be(kSslVersion)
        .fill(32, 7)
        .u8(7)
        .text("session")
        .u16be(certified ? 0x44 : 0x31)
        .u8(0);
    if (certified) hello.u8(kCertificateRequest).u24be(4).u8(1).u8(1).u16(0);
    hello.u8(kServerHelloDone).u24be(0);

    ByteWriter script;
    script.u8(certified).u8(1).u8(kHandshake).u8(static_cast<uint8_t>(hello.size())).bytes(hello.written());
    script.u8(3).u8(kChangeCipherSpec).u8(1).u8(1);
    script.u8(kSealed | kHandshake).u8(0);  // the true Finished
    script.u8(kSealed | kApplicationData).u8(32).fill(32, 9);
    script.u8(2).u8(kSealed | kAlert).u8(2).u8(kWarning).u8(kHandshakeComplete);
    script.u8(kSealed | kApplicationData).u8(2).u16(0);
    require(converse(script.written()) == 1);
    return script.take();
}

}  // namespace

std::vector<Bytes> seeds() { return {soundScript(false), soundScript(true)}; }

void run(ByteView input) { converse(input); }

}  // namespace ksr::fuzz
