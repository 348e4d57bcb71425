/*
 * Exercises the simulated sensor's security commands as a host would: signed patches and
 * ownership, the certificate, a key exchange, wrapped templates and one-time passwords. Requests
 * are built byte by byte, and the host's half of the cryptography is worked out on this side, so
 * both ends have to agree. Replies start with a two-byte status, which part and tail cut away
 * before the fields are compared. The patch that a group of commands needs is loaded before them.
 */
#include <gtest/gtest.h>

#include "pal/crypto/mod_exp.h"
#include "pal/crypto/rsa.h"
#include "pal/installation.h"
#include "sim/firmware/security/otp_service.h"
#include "tests/sim/wired_sensor.h"

namespace ksr::sim {
namespace {

using test::WiredSensor;

Bytes part(ByteView bytes, size_t offset, size_t length) { return copyOf(slice(bytes, offset, length)); }
Bytes tail(ByteView bytes, size_t offset) { return copyOf(bytes.subspan(offset)); }

TEST(SensorRecords, MacMatchesAVectorMadeElsewhere) {
    Bytes secret(20);
    for (uint8_t i = 0; i < 20; ++i) secret[i] = i;
    Aes cipher{.key = Bytes(16, 7)};
    std::optional<RecordKeys> keys = RecordKeys{secret, cipher};

    const Bytes record = writeRecord(Content::ApplicationData, Bytes{1}, keys);
    EXPECT_EQ(part(record, 0, 5), (Bytes{23, 3, 0, 0, 32}));
    const Bytes mac = {0x8f, 0x05, 0x58, 0x7e, 0xc0, 0x5c, 0x08, 0xdb, 0xdc, 0x7a,
                       0x45, 0xd0, 0x9b, 0xc5, 0xda, 0x35, 0x61, 0x39, 0x67, 0x78};
    // 1 data byte and 20 of MAC make 21, so 11 padding bytes, each holding 10 (their count less
    // one), fill the body to 32.
    EXPECT_EQ(cipher.decrypt(tail(record, 5)), joined({Bytes{1}, mac, Bytes(11, 10)}));
}

TEST(SensorOwnership, AnOwnedSensorKeepsItsCommandsForItsOwner) {
    WiredSensor sensor("sorvix-421");
    sensor.load(kOwnershipPatch);
    // The 64 bytes after the status are two keys: the first 32 bytes sign patches, the last 32
    // give up ownership.
    const Bytes keys = tail(sensor.exchange(ByteWriter().u8(15).u8(2).text("me").padTo(66).take()), 2);
    ASSERT_EQ(keys.size(), 64u);
    sensor.busReset();
    EXPECT_EQ(sensor.identity().subClass, 0x13);

    const auto load = [&](uint32_t type, ByteView key) {
        const Bytes image = WiredSensor::patchImage(type);
        // The HMAC over the image goes in front of it as a section of its own, 32 bytes long.
        return sensor.statusOf(ByteWriter().u8(6).u16(2).u16(32).bytes(hmacOf(key, {image})).bytes(image).take());
    };
    EXPECT_EQ(load(kCapturePatch, tail(keys, 32)), Status::BadPatch);
    EXPECT_EQ(load(kCapturePatch, part(keys, 0, 32)), Status::Ok);
    // Denied although the capture patch has just been accepted.
    EXPECT_EQ(sensor.statusOf(ByteWriter().u8(2).u16(288).u16(1).take()), Status::Denied);

    const auto reset = [&](std::string_view owner, ByteView key) {
        return sensor.statusOf(ByteWriter().u8(16).u8(2).text(owner).padTo(66).bytes(key).take());
    };
    load(kOwnershipPatch, part(keys, 0, 32));
    // Owner and key must both fit: a wrong name with the right key fails, and so does the right
    // name with the patch key.
    EXPECT_EQ(reset("us", tail(keys, 32)), Status::Denied);
    EXPECT_EQ(reset("me", part(keys, 0, 32)), Status::Denied);
    EXPECT_EQ(reset("me", tail(keys, 32)), Status::Ok);
    EXPECT_EQ(sensor.identity().subClass, 0x12);
}

TEST(SensorOwnership, TheLibrarysMakerKeyVerifiesTheCertificate) {
    WiredSensor sensor("sorvix-440");
    sensor.load(kOwnershipPatch);
    const Bytes reply = sensor.exchange({41});
    ASSERT_EQ(reply.size(), 520u);
    // The 520 bytes are 8 in front, 256 that are signed and 256 of signature. Signature and
    // modulus are turned round for the call, while the digest covers the signed bytes in the order
    // they were sent.
    EXPECT_EQ(palCryptoRsaVerify(reversed(tail(reply, 264)), digestOf(PAL_CRYPTO_SHA256, {part(reply, 8, 256)}),
                                 PAL_CRYPTO_SHA256, {kRsaUsualExponent, reversed(kMakerModulus)}),
              PAL_STATUS_SUCCESS);
}

// The host's cipher for either direction.
Aes agreeOnKey(WiredSensor& sensor) {
    ModExpNumber base, exponent, modulus;
    storeBytes(base, 2, Bytes(16, 0x35));
    storeBytes(exponent, 2, Bytes(16, 0x9C));
    storeBytes(modulus, 1, kTulmarModulus);
    const Bytes request =
        joined({Bytes{40}, base, palCryptoModExp(base, exponent, modulus), modulus, kTulmarSecondConstant, Bytes{0}});

    sensor.load(kKeyExchangePatch);
    const auto answer = ByteReader(sensor.exchange(request)).skip(2).array<kModExpSize>();
    // Diffie-Hellman: the request carried base^exponent, so raising the sensor's answer to the
    // same exponent yields the secret that both ends share.
    const ModExpNumber shared = palCryptoModExp(answer, exponent, modulus);
    // The key is the secret from byte 2 on, and byte 1 becomes the last byte of the counter block.
    return ctr(tail(shared, 2), ByteWriter().fill(15).u8(shared[1]).take());
}

TEST(SensorVault, ReleasesATemplatesSecretOnlyAfterAMatch) {
    WiredSensor sensor("pelmo-53");
    Aes toSensor = agreeOnKey(sensor);
    // Copied before the first encrypt, so that both directions start from the same counter block.
    Aes fromSensor = toSensor;
    const Bytes templateBytes(48, 0x11);
    const Bytes key(32, 0x22);
    const Bytes iv(16, 0x33);
    // 4 + 4 + 5 + 3 = 16 bytes; together with the 16-byte iv they make the 32 that the request
    // below announces.
    const Bytes sealed = ctr(part(key, 0, 16), iv).encrypt(ByteWriter().u32(1).u32(3).text("hello").fill(3).take());

    sensor.load(kTemplatePatch);
    const Bytes payload = toSensor.encrypt(joined({templateBytes, key}));
    Bytes record = tail(sensor.exchange(ByteWriter().u8(29).u16(48).u16(32).bytes(payload).take()), 4);
    const Bytes wrapped = tail(sensor.exchange(ByteWriter().u8(29).u16(0).u16(32).bytes(sealed).bytes(iv).take()), 4);
    ASSERT_EQ(record.size(), 48u + 32 + 64);
    ASSERT_EQ(wrapped.size(), 32u + 16);

    // 144 is the length of the template's record, 48 + 32 + 64.
    const auto unwrapping = [&] { return ByteWriter().u8(30).u16(144).padTo(113).bytes(record).take(); };
    WiredSensor other("pelmo-53", 2);
    // The patch is loaded here too, so that the refusal is about the record, which another unit
    // wrapped.
    other.load(kTemplatePatch);
    EXPECT_EQ(other.statusOf(unwrapping()), Status::NotAuthentic);
    record[100] ^= 1;
    EXPECT_EQ(sensor.statusOf(unwrapping()), Status::NotAuthentic);
    // Flipping the bit back restores the record for the exchange that has to succeed.
    record[100] ^= 1;
    // The template comes back in the clear, but 32 filler bytes stand where the key would be.
    EXPECT_EQ(sensor.exchange(unwrapping()), ByteWriter().u16(0).u16(48).u16(32).bytes(templateBytes).fill(32).take());

    const Bytes getAuthData = ByteWriter().u8(43).u16(48).u16(0).bytes(wrapped).take();
    // Refused as long as no match has succeeded; the very same request is answered at the end of
    // the test.
    EXPECT_EQ(sensor.statusOf(getAuthData), Status::WrongState);
    sensor.load(kMatchPatch);
    EXPECT_EQ(sensor.statusOf(ByteWriter().u8(28).fill(4).fill(32, 1).take()), Status::NotAuthentic);
    EXPECT_EQ(fromSensor.decrypt(tail(sensor.exchange(ByteWriter().u8(28).fill(36).take()), 20)),
              ByteWriter().bytes(key).u8(0x20).padTo(48).take());
    EXPECT_EQ(fromSensor.decrypt(tail(sensor.exchange(getAuthData), 4)), ByteWriter().text("hello ").padTo(16).take());
}

TEST(SensorPasswords, AProvisionedSeedGivesTheDigestOfRfc4226) {
    WiredSensor sensor("tulmar-secure");
    sensor.load(kSecurePatch);
    const std::string_view timestamp = "1700000000";
    const Bytes token = sensor.exchange(ByteWriter().u8(49).u8(1).u32(3).text(timestamp).text("app").padTo(144).take());
    // Two status bytes, a length byte and a 32-byte field for the token put the nonce at 35.
    const OtpExchange exchange{tail(token, 35), copyOf(viewOf(timestamp))};
    EXPECT_EQ(part(token, 3, token.at(2)), otpAuthToken(exchange, "app"));

    const auto [cipher, digest] = otpSeedDelivery(exchange, viewOf("12345678901234567890"));
    ByteWriter provision;
    provision.u8(50).u8(4 | 1).bytes(exchange.nonce).text(timestamp).padTo(33).bytes(tail(cipher, 16)).padTo(81);
    const Bytes request = provision.bytes(digest).take();
    // Kept from the first answer, because the same request is refused when it is sent again.
    const Bytes credential = tail(sensor.exchange(request), 2);
    EXPECT_EQ(sensor.statusOf(request), Status::NotAuthentic) << "a nonce serves once";

    const Bytes reply =
        sensor.exchange(ByteWriter().u8(51).u8(1).padTo(17).u64be(1).padTo(33).bytes(credential).bytes(digest).take());
    // Seed and counter 1 are the RFC's test values. The reply announces the full 20-byte HMAC, not
    // a shortened code, and its first six bytes are compared.
    EXPECT_EQ(part(reply, 0, 9), (Bytes{0, 0, 20, 0x75, 0xa4, 0x8a, 0x19, 0xd4, 0xcb}));
}

}  // namespace
}  // namespace ksr::sim
