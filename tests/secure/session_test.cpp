// The session alone, against a sensor that is a script.
#include "scs/security/session.h"

#include <gmock/gmock.h>

#include <numeric>

#include "tests/pal/hex.h"
#include "tests/secure/vectors.h"
#include "tests/support/status.h"

namespace ksr::test {
namespace {

Bytes counting(uint8_t first, size_t length) {
    Bytes bytes(length);
    std::iota(bytes.begin(), bytes.end(), first);
    return bytes;
}

Bytes plainRecord(uint8_t type, ByteView data) {
    // Five bytes of header come before the data: the type, version 3.0 and a big-endian length.
    // The acknowledgement {1, 50} as type 21 becomes 15 03 00 00 02 01 32.
    return ByteWriter().u8(type).u16be(0x0300).u16be(static_cast<uint16_t>(data.size())).bytes(data).take();
}

Bytes joined(ByteView first, ByteView second) { return ByteWriter().bytes(first).bytes(second).take(); }

Bytes withByte(Bytes bytes, size_t offset, uint8_t value) {
    bytes.at(offset) = value;
    return bytes;
}

// A ServerHello with `rest` behind its random, then a ServerHelloDone.
Bytes helloEndingIn(std::string_view rest, std::string_view moreMessages = "") {
    // `rest` holds the session id's length and bytes, the suite and the compression method.
    // "00003100" is an empty id, suite 0x0031 and no compression, which makes a body of 2 + 32 + 4
    // = 38 bytes.
    const Bytes body = ByteWriter().u16be(0x0300).fill(32).bytes(hex(rest)).take();
    ByteWriter messages;
    messages.u8(2).u24be(static_cast<uint32_t>(body.size())).bytes(body).bytes(hex(moreMessages)).u8(14).u24be(0);
    return plainRecord(22, messages.written());
}

// Runs a real session against a list of answers: the first request gets the first answer, and a
// request beyond the list is recorded before it times out. So an alert sent after the last answer
// still shows up in `sent`.
struct ScriptedSession {
    PalStatus shakeHands(std::vector<Bytes> answers,
                         SslCredentials credentials = SslSharedKey{secretCopyOf(hex(vectors::kPairingKey))}) {
        sent.clear();
        return session.shakeHands(std::move(credentials), [&](ByteView request) -> Result<SecretBytes> {
            sent.push_back(copyOf(request));
            if (sent.size() > answers.size()) return PAL_STATUS_TIMEOUT;
            return secretCopyOf(answers[sent.size() - 1]);
        });
    }
    PalStatus establish() { return shakeHands({hex(vectors::kSensorHello), hex(vectors::kSensorFinished)}); }

    // The random source counts up from 0 and keeps its place between calls, so the host's random
    // is 0 to 31 and the 46 secret bytes drawn next start at 32, as the vectors require. A second
    // handshake on the same session draws later numbers.
    SecureChannelSession session{[next = uint8_t{0}](ByteSpan out) mutable {
        for (uint8_t& byte : out) byte = next++;
        return PAL_STATUS_SUCCESS;
    }};
    std::vector<Bytes> sent;
};

// The sensor's side of the vectors' session, after its Finished.
SslRecordLayer sensorsWriter() {
    const Bytes block = hex(vectors::kKeyBlock);
    ByteWriter swapped;
    // The key block holds the host's part before the sensor's: MAC secrets at 0 and 20, keys at 40
    // and 64, IVs at 88 and 104. The sensor writes with what the host reads with, so the parts
    // change places. The last IV is mere filler, as this layer only writes.
    for (const auto& [offset, size] : {std::pair<size_t, size_t>{0, 20}, {40, 24}}) {
        swapped.bytes(slice(block, offset + size, size)).bytes(slice(block, offset, size));
    }
    swapped.bytes(slice(block, 104, 16)).fill(16);
    SslRecordLayer writer;
    EXPECT_OK(writer.setKeys(swapped.written(), 24));
    writer.scsSslWriteCipherOn();
    return writer;
}

// Its second answer, with records of the test's choice.
Bytes finishedFlightWith(std::initializer_list<std::pair<SslContent, Bytes>> records) {
    SslRecordLayer writer = sensorsWriter();
    Bytes flight = plainRecord(20, Bytes{1});
    for (const auto& [type, data] : records) flight = joined(flight, *writer.scsSslMakeRecord(type, data));
    return flight;
}

Bytes trueFinished() {
    // The hashes cover handshake messages without their framing: 8 bytes are skipped on the host's
    // side, 3 before the record and 5 of its header, but only the 5 on the sensor's.
    const Bytes transcript = ByteWriter()
                                 .bytes(ByteReader(hex(vectors::kHostHello)).skip(8).rest())
                                 .bytes(ByteReader(hex(vectors::kSensorHello)).skip(5).rest())
                                 .bytes(slice(hex(vectors::kHostFinished), 8, 52))
                                 .take();
    // The header gives type 0x14, Finished, and length 0x24: 36 bytes, an MD5 hash of 16 and a
    // SHA-1 hash of 20.
    return joined(hex("14000024"), *scsSslHandshakeHashes(transcript, "SRVR", hex(vectors::kMaster)));
}

TEST(ChannelVectors, TheMacAndTheKeys) {
    const std::string mac = hexOf(scsSslRecordMac(counting(0, 20), 0, SslContent::ApplicationData, Bytes{1}));
    EXPECT_EQ(mac, "8F05587EC05C08DBDC7A45D09BC5DA3561396778");
    EXPECT_EQ(mac, vectors::kRecordMac);

    SslRandoms randoms;
    storeBytes(randoms.client, 0, counting(0, 32));
    storeBytes(randoms.server, 0, counting(0x80, 32));
    EXPECT_EQ(hexOf(scsSslMasterSecret(joined(hex("0300"), counting(32, 46)), randoms)), vectors::kMaster);
    EXPECT_EQ(hexOf(scsSslKeyBlock(hex(vectors::kMaster), randoms, 120)), vectors::kKeyBlock);
}

TEST(ChannelVectors, AWholeSession) {
    ScriptedSession host;
    ASSERT_OK(host.establish());
    EXPECT_THAT(host.sent, testing::ElementsAre(hex(vectors::kHostHello), hex(vectors::kHostFinished)));
    // With a MAC of 20 bytes and the byte for the padding's length, 11 bytes fill two blocks of 16
    // exactly. The 12 bytes below come to 33 and need a third block.
    EXPECT_EQ(hexOf(host.session.scsSslMakeAppRecord(viewOf("eleven long"))), vectors::kRequestOf11Bytes);
    // This is one byte more than the 0x4000 that a record may hold. The refusal must leave the
    // sequence number and the cipher state alone, or the next request would not match its vector.
    EXPECT_STATUS(KSR_STATUS_CHANNEL_MALFORMED, host.session.scsSslMakeAppRecord(Bytes(0x4001)));
    EXPECT_EQ(hexOf(host.session.scsSslMakeAppRecord(viewOf("twelve bytes"))), vectors::kRequestOf12Bytes);
    EXPECT_EQ(textOf(*host.session.readReply(hex(vectors::kReply))), "a reply");
}

TEST(Handshake, AWrongFirstAnswerGetsItsAlert) {
    const SslCertificates certificates{};
    // In the sensor's hello, offset 10 is the low byte of the version, and offset 7 the middle
    // byte of the message's length, where a 1 adds 256. An alert is its level and description:
    // 022F is fatal, 012B a warning.
    const struct {
        const char* what;
        Bytes answer;
        const char* alert;
        bool certified = false;
    } cases[] = {
        {"nothing", {}, "0228"},
        {"an empty record", plainRecord(22, {}), "022F"},
        {"another version", withByte(hex(vectors::kSensorHello), 10, 1), "0228"},
        {"a message beyond its record", withByte(hex(vectors::kSensorHello), 7, 1), "022F"},
        {"an id of three bytes", helloEndingIn("03010203003100"), "022F"},
        {"an unknown suite", helloEndingIn("00003300"), "0228"},
        {"the null suite", helloEndingIn("00000000"), "0228"},
        {"compression", helloEndingIn("00003101"), "022F"},
        {"a certificate request to a host without one", helloEndingIn("00003100", "0D00000401010000"), "022F"},
        {"a request for another kind of certificate", helloEndingIn("00004400", "0D00000401020000"), "012B", true},
        {"an early change of cipher", plainRecord(20, Bytes{1}), "020A"},
        {"early data", plainRecord(23, Bytes{0, 0}), "020A"},
        {"the acknowledgement alone", plainRecord(21, Bytes{1, 50}), "0228"},
    };
    for (const auto& [what, answer, alert, certified] : cases) {
        SCOPED_TRACE(what);
        ScriptedSession host;
        EXPECT_NE(certified ? host.shakeHands({answer}, certificates) : host.shakeHands({answer}), PAL_STATUS_SUCCESS);
        ASSERT_EQ(host.sent.size(), 2u);
        EXPECT_EQ(palToHex(host.sent.back()), std::string("1107001503000002") + alert);
    }
}

TEST(Handshake, OnlyTheSensorsVerifiedFinishedEstablishes) {
    using enum SslContent;
    const Bytes finished = trueFinished();
    // Rebuilding the vector's own flight shows that the helpers are right, so that an answer below
    // is refused for its own change and not for a helper's mistake.
    ASSERT_EQ(finishedFlightWith({{Handshake, finished}}), hex(vectors::kSensorFinished));
    const Bytes acknowledgement{1, 50};
    // The short Finished has its length set to 35 to agree with its 39 bytes, so only the hashes
    // are too short.
    const std::pair<const char*, Bytes> answers[] = {
        {"nothing", {}},
        {"a status word", {0, 0}},
        {"an acknowledgement in the clear", plainRecord(21, acknowledgement)},
        {"an acknowledgement in its place", finishedFlightWith({{Alert, acknowledgement}})},
        {"a change of cipher alone", finishedFlightWith({})},
        {"the Finished in the clear", plainRecord(22, finished)},
        {"a wrong Finished", finishedFlightWith({{Handshake, withByte(finished, 4, finished[4] ^ 1)}})},
        {"a short Finished", finishedFlightWith({{Handshake, withByte(copyOf(slice(finished, 0, 39)), 3, 35)}})},
        {"a session key in its place", finishedFlightWith({{ApplicationData, Bytes(32)}})},
        {"a short session key behind it", finishedFlightWith({{Handshake, finished}, {ApplicationData, Bytes(31)}})},
    };
    for (const auto& [what, answer] : answers) {
        SCOPED_TRACE(what);
        ScriptedSession host;
        EXPECT_NE(host.shakeHands({hex(vectors::kSensorHello), answer}), PAL_STATUS_SUCCESS);
        EXPECT_STATUS(KSR_STATUS_CHANNEL_FAILED, host.session.scsSslMakeAppRecord(Bytes{1}));
    }
}

TEST(Handshake, KnowingTheSessionIdIsNotEnoughToResume) {
    const Bytes sameId = helloEndingIn("07" + palToHex(viewOf("session")) + "003100");
    // Drops the record header of 5 bytes and the ServerHelloDone of 4 at the end, then frames the
    // hello anew with its own length. A server that resumes a session sends its hello without a
    // ServerHelloDone.
    const Bytes helloAlone = plainRecord(22, slice(sameId, 5, sameId.size() - 9));
    for (const Bytes& rest : {Bytes(), plainRecord(21, Bytes{1, 50}), hex(vectors::kSensorFinished)}) {
        ScriptedSession host;
        ASSERT_OK(host.establish());
        EXPECT_NE(host.shakeHands({joined(helloAlone, rest), plainRecord(21, Bytes{1, 50})}), PAL_STATUS_SUCCESS);
    }
}

TEST(Handshake, NoBitOfTheSensorsAnswersCanChange) {
    const std::vector<Bytes> sound{hex(vectors::kSensorHello), hex(vectors::kSensorFinished)};
    for (size_t flight = 0; flight < sound.size(); ++flight) {
        for (size_t offset = 0; offset < sound[flight].size(); ++offset) {
            std::vector<Bytes> answers = sound;
            // Flips one bit in each byte, a different one from byte to byte: at offset 10 it is
            // bit 2. The hello travels in the clear, but the Finished hashes cover its messages,
            // so a change there shows as well.
            answers[flight][offset] ^= static_cast<uint8_t>(1 << offset % 8);
            EXPECT_NE(ScriptedSession().shakeHands(answers), PAL_STATUS_SUCCESS) << flight << " " << offset;
        }
    }
}

TEST(Records, AReplyThatIsFlippedCutOrReplayedRaisesAnAlert) {
    const Bytes sound = hex(vectors::kReply);
    const auto refuses = [](std::initializer_list<ByteView> replies) {
        ScriptedSession host;
        bool read = host.establish() == PAL_STATUS_SUCCESS;
        // Each reply overwrites the result, so the last one decides. Of the same reply sent twice,
        // the first is read and the second refused, because the sequence number in the MAC has
        // moved on.
        for (const ByteView reply : replies) read = host.session.readReply(reply).ok();
        return !read && host.session.takeRaisedAlert();
    };
    for (size_t offset = 0; offset < sound.size(); ++offset) {
        EXPECT_TRUE(refuses({withByte(sound, offset, sound[offset] ^ 1)})) << offset;
        EXPECT_TRUE(refuses({slice(sound, 0, offset)})) << offset;
    }
    EXPECT_TRUE(refuses({sound, sound}));
    EXPECT_FALSE(refuses({sound}));
}

TEST(Records, OnlyTheAcknowledgementIsAnAlertThatLeavesTheSessionUsable) {
    ScriptedSession host;
    ASSERT_OK(host.establish());
    SslRecordLayer sensor = sensorsWriter();
    // The host has already taken in the sensor's Finished from the vectors. Making that record
    // here and dropping it brings this writer to the same sequence number and cipher state;
    // without it the first reply would fail its check.
    ASSERT_OK(sensor.scsSslMakeRecord(SslContent::Handshake, trueFinished()));
    const auto hear = [&](SslContent type, Bytes data) {
        return host.session.readReply(*sensor.scsSslMakeRecord(type, data));
    };
    EXPECT_STATUS(KSR_STATUS_CHANNEL_MALFORMED, hear(SslContent::Alert, {1, 50}));  // a reply must have data
    EXPECT_OK(hear(SslContent::ApplicationData, {0, 0}));
    // A warning with description 0 is SSL's close_notify. It ends the session, so the sound record
    // after it is refused, and the host raises no alert in return.
    EXPECT_STATUS(KSR_STATUS_CHANNEL_ALERT_RECEIVED, hear(SslContent::Alert, {1, 0}));
    EXPECT_STATUS(KSR_STATUS_CHANNEL_FAILED, hear(SslContent::ApplicationData, {0, 0}));
    EXPECT_FALSE(host.session.takeRaisedAlert());
}

}  // namespace
}  // namespace ksr::test
