/*
 * Seals secrets into blobs and opens them again, follows a pairing secret from the settings into
 * the sensor's flash, and searches what was stored for keys in the clear. The sealing tests call
 * the library alone, while the pairing tests run a simulated sensor in a rig. Settings and flash
 * are the state that the steps share, so their order counts: a secret must be stored before a
 * lookup finds it, and moved before the flash can answer for it.
 */
#include "scs/security/secrets.h"

#include "pal/crypto/checksum.h"
#include "pal/settings.h"
#include "scs/security/sealing.h"
#include "tests/pal/hex.h"
#include "tests/secure/rig.h"

namespace ksr::test {
namespace {

TEST(Sealing, SecretsOfAnyLengthOpenAgain) {
    for (const size_t length : {1u, 15u, 16u, 20u, 32u, 1184u}) {
        const Bytes secret(length, 0xA5);
        const SecretBytes blob = *scsSecretSeal(secret);
        // The secret is rounded up to whole blocks of 16 behind 22 other bytes: 20 bytes give 22 +
        // 32 = 54, and 16 give 38, with no extra block for padding.
        EXPECT_EQ(blob.size(), 22 + (length + 15) / 16 * 16);
        EXPECT_EQ(std::pair(+blob[0], size_t{blob[1]}), std::pair(2, length % 16));
        EXPECT_EQ(loadU32(blob, 2), palCryptoCrc32(ByteView(blob).subspan(6)));
        EXPECT_FALSE(contains(blob, Bytes(8, 0xA5)));
        EXPECT_TRUE(sameBytes(*scsSecretUnseal(blob), secret));
    }
}

TEST(Sealing, ADamagedBlobIsRefused) {
    const SecretBytes blob = *scsSecretSeal(Bytes(20, 1));
    for (size_t offset = 0; offset < blob.size(); ++offset) {
        SecretBytes damaged = blob;
        // In this blob of 54 bytes the flip turns the remainder at offset 1 from 4 into 68, which
        // no length modulo 16 can give. The checksum does not cover that byte, as it starts at
        // offset 6.
        damaged[offset] ^= 0x40;
        EXPECT_STATUS(PAL_STATUS_FAILED, scsSecretUnseal(damaged));
        EXPECT_STATUS(PAL_STATUS_FAILED, scsSecretUnseal(slice(blob, 0, offset)));
    }
}

TEST(Sealing, TheExportKeyIsASetting) {
    ASSERT_OK(palRegWriteBinary(kSensorKey, "ExportKey", Bytes(32)));
    // Python: hmac.digest(hashlib.sha256(bytes(32)).digest(), b"data", "sha256")
    EXPECT_EQ(hexOf(scsSharedSecretComputeMac(viewOf("data"))),
              "8D1B8BEC9A1CC7CC89C858D7E29D237D347F905B4854F1B630E389436A9E4A66");
    EXPECT_STATUS(PAL_STATUS_INVALID_PARAMETER, scsSharedSecretComputeMac({}));
}

TEST(PairingSecrets, AKeyInTheSettingsIsFoundAndMovesIntoTheFlash) {
    OwnedSensorRig rig("sorvix-421");
    ScsSensor& sensor = scsOf(rig);
    const ScsSecretSlot slot{20};
    const SecretBytes secret(20, 0x33);
    const auto get = [&](ScsKeySource source) { return scsSensorGetSharedKey(sensor, 32, slot, source); };

    EXPECT_STATUS(PAL_STATUS_NOT_FOUND, get(ScsKeySource::SensorThenRegistry));
    ASSERT_OK(scsSharedSecretStore(sensor, slot, ScsSecretStorage::Registry, ScsSecretProtection::Sealed, secret));
    EXPECT_EQ(palRegReadBinary(settingsKeyOf(rig), "20").size(), 22u + 32);
    EXPECT_EQ(*get(ScsKeySource::SensorThenRegistry), secret);
    // The lookup before this one found the secret in the settings and left it there. Only
    // SensorThenMigrate moves it, after which the settings no longer have it.
    EXPECT_STATUS(PAL_STATUS_TAG_NOT_FOUND, get(ScsKeySource::Sensor));
    EXPECT_EQ(*get(ScsKeySource::SensorThenMigrate), secret);
    EXPECT_EQ(*get(ScsKeySource::Sensor), secret);
    EXPECT_STATUS(PAL_STATUS_NOT_FOUND, get(ScsKeySource::Registry));
    EXPECT_STATUS(PAL_STATUS_INVALID_PARAMETER, scsSharedSecretDelete(sensor, ScsSecretSlot{1000}));

    // The device's copy of the pairing key serves only a fetch of its own size.
    EXPECT_OK(scsSensorGetSharedKey(sensor, 32, ScsSecretSlot::PairingKey, ScsKeySource::Registry));
    EXPECT_STATUS(PAL_STATUS_NOT_FOUND,
                  scsSensorGetSharedKey(sensor, 64, ScsSecretSlot::PairingKey, ScsKeySource::Registry));
}

TEST(PairingSecrets, OldFirmwareGetsNoPatchWithoutTheKey) {
    for (const uint8_t minor : {uint8_t{20}, uint8_t{21}}) {
        sim::Profile profile = sim::profileNamed("sorvix-421");
        profile.minor = minor;
        SensorRig rig(profile);
        rig.plugAndOpen();
        EXPECT_EQ(hexOf(scsSensorBuildPatchBlob(scsOf(rig), Bytes{0xAB})),
                  minor == 20 ? "status 77" : "02002000" + std::string(64, '0') + "AB");
    }
}

TEST(PairingSecrets, NoneIsEverStoredOrTracedInTheClear) {
    ASSERT_OK(palRegWriteDword(kSensorKey, "evTraceEnableLevel", 5));
    for (const char* name : kChannelProfiles) {
        SensorRig rig(name);
        rig.plugAndOpen();
        // Stop where the keys wait in the settings.
        rig.device->inject({.kind = FaultKind::ErrorStatus, .command = Command::Handshake});
        EXPECT_NE(::ksrSensorSetOwner(rig.sensor, &kOwnerKey, nullptr, nullptr), PAL_STATUS_SUCCESS);
        ASSERT_EQ(rig.awaitReady(), KSR_STATUS_SECURITY_FAILED);
        rig.library.stop();
        ByteWriter stored;
        // The setting and the files are copied while the keys still wait in the settings; the
        // flash is added after the cold start, once the sensor has come up ready.
        stored.bytes(palRegReadBinary(settingsKeyOf(rig), "RAW")).bytes(everythingOnDisk());
        ASSERT_EQ(coldStart(rig), 0u);
        stored.bytes(rig.device->flash().peek(0, rig.device->flash().size()));

        using enum ScsSecretSlot;
        const bool shared = rig.device->profile().ownedMode == sim::SecurityMode::SharedKey;
        for (const ScsSecretSlot slot : shared ? std::vector{PairingKey, ResetKey} : std::vector{HostPrivateKey}) {
            const SecretBytes key = *scsSensorGetSharedKey(scsOf(rig), 1172, slot, ScsKeySource::Sensor);
            // The last 16 bytes stand for the whole key: a full copy would contain them, and
            // chance would hardly produce them. They are searched for as raw bytes and as hex
            // digits.
            const ByteView end = ByteView(key).last(16);
            EXPECT_FALSE(contains(stored.written(), end));
            EXPECT_FALSE(contains(stored.written(), viewOf(palToHex(end))));
        }
        EXPECT_FALSE(contains(stored.written(), kOwnerKeyBytes));
    }
}

}  // namespace
}  // namespace ksr::test
