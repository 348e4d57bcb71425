#include <gtest/gtest.h>

#include "pal/crypto/rsa.h"
#include "pal/text.h"
#include "sim/firmware/security/factory_keys.h"
#include "tests/sim/wired_sensor.h"

namespace ksr::sim {
namespace {

const Bytes kVersionCommand = {1};

// The least host that can own a sensor and speak to it. In mode 5 it borrows the sensor's RSA key for its own.
class Owner {
public:
    explicit Owner(std::string_view profile) : sensor(profile) {
        sensor.load(kOwnershipExPatch);
        sensor.load(kOwnershipPatch);
        const Bytes take = rsa() ? ByteWriter().u8(44).u32(0x18).bytes(sensorModulus()).padTo(845).take()
                                 : ByteWriter().u8(15).u8(1).padTo(66).take();
        pairingKey_ = copyOf(slice(sensor.exchange(take), 2, 32));
        sensor.busReset();
    }

    // Whether the sensor finished the handshake as it should.
    bool connect() {
        transcript_.clear();
        in_ = out_ = std::nullopt;
        const Bytes suites = rsa() ? Bytes{0, 0x44, 0, 0x43, 0, 0x42} : Bytes{0, 0x32, 0, 0x31, 0, 0x30};
        const Bytes hello = message(1, joined({Bytes{3, 0}, ours_, Bytes{7}, id_, Bytes{0, 6}, suites, Bytes{0}}));
        const Bytes first = fly(writeRecord(Content::Handshake, hello, out_));
        ByteReader in(first);
        const Bytes messages = readRecord(in, in_).data;
        transcript_ = joined({transcript_, messages});
        theirs_ = copyOf(slice(messages, 6, 32));
        resumed = sameBytes(slice(messages, 39, 7), id_);
        id_ = copyOf(slice(messages, 39, 7));
        if (resumed) return readFinished(in) && readRecord(in = ByteReader(fly(finish())), in_).data == Bytes{1, 50};

        const Bytes exchange = writeRecord(Content::Handshake, keyExchange(), out_);
        in = ByteReader(fly(joined({exchange, finish()})));
        if (!readFinished(in)) return false;
        if (rsa()) sessionKey_ = readRecord(in, in_).data;
        return in.atEnd();
    }

    Bytes seal(ByteView command) { return writeRecord(Content::ApplicationData, command, out_); }
    Record send(const Bytes& record) {
        const Bytes reply = sensor.exchange(record);
        ByteReader in(reply);
        return readRecord(in, in_);
    }
    Status run(ByteView command) { return Status{loadU16(send(seal(command)).data, 0)}; }
    void load(uint32_t type) { EXPECT_EQ(run(joined({Bytes{6}, test::WiredSensor::patchImage(type)})), Status::Ok); }

    Bytes sessionSave() const {
        ByteWriter saved;
        saved.bytes(master_).u64be(in_->sequence).u64be(out_->sequence).bytes(out_->macSecret).bytes(in_->macSecret);
        saved.bytes(out_->cipher.key).bytes(in_->cipher.key).bytes(out_->cipher.iv).bytes(in_->cipher.iv).u64(0x44);
        const Bytes iv(16, 9);
        return joined({Bytes{83}, xored(ours_, theirs_), iv, cbc(sessionKey_, iv).encrypt(saved.written())});
    }

    test::WiredSensor sensor;
    bool resumed = false;
    Bytes certifiedKeyFields = ByteWriter().u32be(256).u32be(65537).take();  // the modulus's size, the exponent

private:
    bool rsa() const { return sensor.profile().ownedMode == SecurityMode::Certificate; }

    const Bytes& fly(ByteView records) {
        const auto length = static_cast<uint16_t>(records.size());
        return flight_ = sensor.exchange(ByteWriter().u8(17).u16(length).bytes(records).take());
    }

    Bytes message(uint8_t type, ByteView body) {
        Bytes framed = ByteWriter().u8(type).u24be(static_cast<uint32_t>(body.size())).bytes(body).take();
        if (type != 20) transcript_ = joined({transcript_, framed});
        return framed;
    }

    static Bytes expand(ByteView secret, ByteView randoms, size_t rounds) {
        ByteWriter out;
        for (size_t i = 0; i < rounds; ++i) {
            const Bytes label(i + 1, static_cast<uint8_t>('A' + i));
            out.bytes(digestOf(PAL_CRYPTO_MD5, {secret, digestOf(PAL_CRYPTO_SHA1, {label, secret, randoms})}));
        }
        return out.take();
    }
    KeyBlock keys() const { return {expand(master_, joined({theirs_, ours_}), 9), 32}; }

    Bytes hashes(std::string_view sender) const {
        ByteWriter both;
        for (const auto& [hash, pad] : {std::pair{PAL_CRYPTO_MD5, size_t{48}}, {PAL_CRYPTO_SHA1, size_t{40}}}) {
            const Bytes inner = digestOf(hash, {transcript_, viewOf(sender), master_, Bytes(pad, 0x36)});
            both.bytes(digestOf(hash, {master_, Bytes(pad, 0x5C), inner}));
        }
        return both.take();
    }

    Bytes keyExchange() {
        const Bytes preMaster = joined({Bytes{3, 0}, randomBytes(46)});
        master_ = expand(preMaster, joined({ours_, theirs_}), 3);
        if (!rsa()) return message(16, cbc(pairingKey_, Bytes(16)).encrypt(preMaster));

        const RsaPrivateKey key = *palCryptoRsaPrivateKeyCreate(sensorPrivateKeyBlob());
        ByteWriter messages;
        messages.bytes(
            message(11, ByteWriter().u24be(277).u24be(264).bytes(certifiedKeyFields).bytes(sensorModulus()).take()));
        messages.bytes(message(16, reversed(*palCryptoRsaEncrypt(preMaster, *palCryptoRsaPublicKeyGet(key)))));
        return messages.bytes(message(15, reversed(*palCryptoRsaSign(hashes(""), PAL_CRYPTO_SHA1_MD5, key)))).take();
    }

    Bytes finish() {
        const Bytes change = writeRecord(Content::ChangeCipherSpec, Bytes{1}, out_);
        out_ = keys().fromHost;
        return joined({change, writeRecord(Content::Handshake, message(20, hashes("CLNT")), out_)});
    }

    bool readFinished(ByteReader& in) {
        if (readRecord(in, in_).type != Content::ChangeCipherSpec) return false;
        in_ = keys().toHost;
        return readRecord(in, in_).data == message(20, hashes("SRVR"));
    }

    Bytes pairingKey_, theirs_, master_, sessionKey_, transcript_, flight_;
    Bytes ours_ = randomBytes(32);
    Bytes id_ = Bytes(7);
    std::optional<RecordKeys> in_, out_;
};

TEST(SensorChannel, ASharedKeySessionResumesUntilARecordIsReplayed) {
    Owner owner("sorvix-421");
    ASSERT_TRUE(owner.connect());
    ASSERT_TRUE(owner.connect());
    EXPECT_TRUE(owner.resumed);

    const Bytes record = owner.seal(kVersionCommand);
    EXPECT_EQ(owner.send(record).data.size(), 38u);
    EXPECT_EQ(owner.send(record).data, (Bytes{2, 20}));
    EXPECT_FALSE(owner.sensor.channelEstablished());
    ASSERT_TRUE(owner.connect());
    EXPECT_FALSE(owner.resumed);
}

TEST(SensorChannel, TheHostsCertificateMustDescribeTheOwnersKey) {
    const std::pair<Bytes, bool> cases[] = {
        {ByteWriter().u32be(256).u32be(65537).take(), true},
        {ByteWriter().u32(256).u32(65537).take(), false},
        {ByteWriter().u32be(255).u32be(65537).take(), false},
        {ByteWriter().u32be(256).u32be(3).take(), false},
    };
    for (const auto& [fields, sound] : cases) {
        Owner owner("sorvix-440");
        owner.certifiedKeyFields = fields;
        EXPECT_EQ(owner.connect(), sound) << palToHex(fields);
    }
}

TEST(SensorChannel, ACertificateSessionIsRestoredAfterAReset) {
    Owner owner("sorvix-440");
    ASSERT_TRUE(owner.connect());
    EXPECT_EQ(owner.run(kVersionCommand), Status::Ok);
    owner.sensor.busReset();

    Bytes forged = owner.sessionSave();
    forged[1] ^= 1;
    EXPECT_EQ(owner.sensor.statusOf(forged), Status::NotAuthentic);
    EXPECT_EQ(owner.sensor.statusOf(owner.sessionSave()), Status::Ok);
    EXPECT_EQ(owner.run(kVersionCommand), Status::Ok);
}

TEST(SensorChannel, HandshakeFaultsSpoilTheFinishedMessage) {
    Owner owner("sorvix-440");
    owner.sensor.inject({.kind = FaultKind::WrongFinished, .times = 2});
    EXPECT_FALSE(owner.connect());
    owner.sensor.inject({.kind = FaultKind::Impostor, .times = 2});
    EXPECT_THROW(owner.connect(), Alert);
}

TEST(SensorChannel, ASwipeIsEncipheredAndItsDigestCoversTheRing) {
    Owner owner("sorvix-460");
    ASSERT_TRUE(owner.connect());
    const Bytes key(32, 1), iv(16, 2), digestKey(32, 3);
    ByteWriter request;
    request.u8(2).u16(288).u16(0).u16(6).u16(106).bytes(key).bytes(iv).fill(16).bytes(digestKey).fill(8).u8(4).u8(1);
    request.u16(34).u16(16).u32(0xFF000).u32(0xEFFFF).u32(0x80000).u32(0xFFFFF);
    owner.load(kCapturePatch);
    owner.sensor.queueSwipe({.picture = Picture(200, 100, 90)});
    ASSERT_EQ(owner.run(request.written()), Status::Ok);

    const Bytes stream = owner.sensor.take(Pipe::Fingerprint);
    const Bytes lines = cbc(key, iv).decrypt(ByteView(stream).subspan(288));
    EXPECT_EQ(copyOf(slice(lines, 0, 4)), (Bytes{1, 0xFE, 66, 0}));
    EXPECT_EQ(copyOf(slice(lines, lines.size() - 280, 8)), ByteWriter().text("BPFE").u32(64 * 144).take());
    const FlashChip& flash = owner.sensor.flash();
    const Bytes ring = cbc(key, iv).decrypt(joined({flash.peek(0xFF000, 0x1000), flash.peek(0x80000, 0x1400)}));
    EXPECT_EQ(copyOf(slice(ring, 63 * 144, 8)), (Bytes{1, 0xFE, 65, 0, 0, 0, 4, 0}));

    owner.load(kTemplatePatch);
    const Bytes record = owner.send(owner.seal(Bytes{29, 1, 0, 1, 0, 'T', 'S'})).data;
    owner.run(ByteWriter().u8(30).u16(66).padTo(113).bytes(slice(record, 4, 66)).take());
    owner.load(kMatchPatch);
    const auto match = [&](ByteView digest) { return owner.run(ByteWriter().u8(28).u32(0).bytes(digest).take()); };
    const Bytes digest = xored(digestOf(PAL_CRYPTO_SHA256, {lines}), digestOf(PAL_CRYPTO_SHA256, {ring}));
    EXPECT_EQ(match(digest), Status::NotAuthentic);
    EXPECT_EQ(match(xored(digest, digestKey)), Status::Ok);
}

}  // namespace
}  // namespace ksr::sim
