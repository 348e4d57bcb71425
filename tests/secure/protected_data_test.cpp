#include "scs/security/protected_data.h"

#include "client/key_block.h"
#include "dss/packing/sealed_record.h"
#include "scs/config/patches.h"
#include "scs/security/auth_record.h"
#include "scs/security/tulmar.h"
#include "scs/sensor_settings.h"
#include "tests/secure/rig.h"
#include "tests/support/capture_rig.h"
#include "tests/support/sandbox.h"
#include "tests/support/test_clock.h"

namespace ksr::test {
namespace {

const ByteView kTemplateBytes = viewOf("a template whose length is no multiple of sixteen");
const ByteView kTemplateSecret = viewOf("thirty-two bytes to be released.");
const Bytes kNoCaptureDigest(32);

class ProtectedData : public testing::TestWithParam<const char*> {};

TEST_P(ProtectedData, TheSecretIsReleasedOnlyForTheRightDigestAndNeverTravelsInTheClear) {
    OwnedSensorRig rig(GetParam());
    ScsSensor& sensor = scsOf(rig);
    const bool hasChannel = scsSensorUsesSecureChannel(sensor);
    rig.host.recordTraffic();

    SecretBytes record = *scsSensorSignEncTemplateData(sensor, kTemplateBytes, kTemplateSecret);
    EXPECT_TRUE(sameBytes(scsSensorDecVerifyTemplateData(sensor, record)->first, kTemplateBytes));
    EXPECT_STATUS(KSR_STATUS_MATCH_NOT_CONFIRMED, scsSensorMatchVerify(sensor, Bytes(5), Bytes(32, 1)));
    // There was no capture: only a sensor that enciphers none, and so cannot tell, takes the host's word for it.
    const Result<SecretBytes> released = scsSensorMatchVerify(sensor, {}, kNoCaptureDigest);
    if (hasChannel) {
        EXPECT_STATUS(KSR_STATUS_MATCH_NOT_CONFIRMED, released);
    } else {
        EXPECT_TRUE(released.ok() && sameBytes(*released, kTemplateSecret));
    }
    EXPECT_EQ(rig.device->count(Command::MatchVerify), 2u);
    EXPECT_NE(rig.device->patch().type & kBasePatch, 0u);
    record.back() ^= 1;
    EXPECT_STATUS(KSR_STATUS_MATCH_NOT_CONFIRMED, scsSensorDecVerifyTemplateData(sensor, record));

    // Without a channel, an opened template comes back as it is.
    EXPECT_EQ(rig.device->count(Command::KeyExchange), hasChannel ? 0u : 1u);
    for (const sim::Traffic& transfer : rig.host.takeTraffic()) {
        EXPECT_FALSE(contains(transfer.data, kTemplateSecret));
        EXPECT_FALSE(contains(transfer.data, kTemplateBytes) && (hasChannel || transfer.pipe == sim::Pipe::Request));
    }
}

INSTANTIATE_TEST_SUITE_P(, ProtectedData, testing::ValuesIn(kSecureProfiles), nameOfProfile);

// A sensor that answers with a length of 0 and no cipher text at all, not even the padding, has sent no enciphered
// payload: the call fails as given bad data, on firmware 4.30 too, since the padding is gone before anything can be
// weighed. Nothing was deciphered, so the key streams stay in step, and a secret only ever comes with its padding.
class ReleasingNothing : public testing::TestWithParam<sim::Profile> {};

sim::Profile atFirmware430(sim::Profile profile) {
    profile.minor = 30;
    return profile;
}

TEST_P(ReleasingNothing, AnEmptyEncipheredReplyIsRefused) {
    OwnedSensorRig rig(GetParam());
    ScsSensor& sensor = scsOf(rig);
    ASSERT_TRUE(scsSensorIsEncryptionRequired(sensor));
    const SecretBytes record = *scsSensorSignEncTemplateData(sensor, kTemplateBytes, kTemplateSecret);
    ASSERT_OK(scsSensorDecVerifyTemplateData(sensor, record));

    // The call is tried once more under a new key, which the sensor answers the same way.
    rig.device->inject({.kind = FaultKind::EmptyPayload, .command = Command::MatchVerify, .times = 2});
    EXPECT_STATUS(PAL_STATUS_INVALID_PARAMETER, scsSensorMatchVerify(sensor, {}, kNoCaptureDigest));
    EXPECT_EQ(rig.device->count(Command::MatchVerify), 2u);
    EXPECT_TRUE(sameBytes(*scsSensorMatchVerify(sensor, {}, kNoCaptureDigest), kTemplateSecret));

    ASSERT_OK(scsSensorUpdateSecureDataMode(sensor, "app"));  // so that the sensor wraps what is sealed
    const KsrSensor& api = *ksrSafeGetSensor(rig.sensor);
    const SecretBytes sealed = *ksrRecordSeal(api, viewOf("sealed"), 2, kTemplateSecret);
    rig.device->inject({.kind = FaultKind::EmptyPayload, .command = Command::GetAuthData, .times = 2});
    EXPECT_STATUS(PAL_STATUS_INVALID_PARAMETER, scsSensorGetAuthData(sensor, sealed, {}));
    EXPECT_TRUE(sameBytes(*scsSensorGetAuthData(sensor, sealed, {}), viewOf("sealed")));
}

// A payload that is its padding alone deciphers to nothing: MATCH_VERIFY's is a refusal on firmware 4.30, which is
// then tried once more under a new key, and an empty secret elsewhere; GET_AUTH_DATA's is empty data everywhere.
TEST_P(ReleasingNothing, APayloadOfPaddingAloneIsEmptyOrOnFirmware430ARefusal) {
    OwnedSensorRig rig(GetParam());
    ScsSensor& sensor = scsOf(rig);
    const bool refuses = GetParam().minor == 30;
    const SecretBytes record = *scsSensorSignEncTemplateData(sensor, kTemplateBytes, kTemplateSecret);
    ASSERT_OK(scsSensorDecVerifyTemplateData(sensor, record));

    rig.device->inject({.kind = FaultKind::PaddingAlone, .command = Command::MatchVerify, .times = refuses ? 2u : 1u});
    const Result<SecretBytes> released = scsSensorMatchVerify(sensor, {}, kNoCaptureDigest);
    if (refuses) {
        EXPECT_STATUS(KSR_STATUS_COMMAND_REJECTED, released);
        EXPECT_EQ(rig.device->count(Command::MatchVerify), 2u);
    } else {
        ASSERT_OK(released);
        EXPECT_TRUE(released->empty());
        EXPECT_EQ(rig.device->count(Command::MatchVerify), 1u);
    }
    EXPECT_TRUE(sameBytes(*scsSensorMatchVerify(sensor, {}, kNoCaptureDigest), kTemplateSecret));

    ASSERT_OK(scsSensorUpdateSecureDataMode(sensor, "app"));
    const SecretBytes sealed = *ksrRecordSeal(*ksrSafeGetSensor(rig.sensor), viewOf("sealed"), 2, kTemplateSecret);
    rig.device->inject({.kind = FaultKind::PaddingAlone, .command = Command::GetAuthData});
    const Result<SecretBytes> data = scsSensorGetAuthData(sensor, sealed, {});
    ASSERT_OK(data);
    EXPECT_TRUE(data->empty());
    EXPECT_TRUE(sameBytes(*scsSensorGetAuthData(sensor, sealed, {}), viewOf("sealed")));
}

INSTANTIATE_TEST_SUITE_P(, ReleasingNothing,
                         testing::Values(sim::profileNamed("tulmar-secure"), sim::profileNamed("pelmo-53"),
                                         atFirmware430(sim::profileNamed("tulmar-secure"))),
                         [](const auto& test) {
                             std::string name(test.param.name);
                             std::ranges::replace(name, '-', '_');
                             return name + (test.param.minor == 30 ? "_at_4_30" : "");
                         });

TEST(TulmarKey, IsRenewedOnceAfterAFailureAndNeverUsedOutOfStep) {
    OwnedSensorRig rig("tulmar-secure");
    const auto roundTrips = [&] {
        const Result<SecretBytes> record = scsSensorSignEncTemplateData(scsOf(rig), kTemplateBytes, kTemplateSecret);
        return record.ok() && sameBytes(scsSensorDecVerifyTemplateData(scsOf(rig), *record)->first, kTemplateBytes);
    };
    rig.device->inject({.kind = FaultKind::ErrorStatus, .command = Command::SignEncTemplateData, .times = 3});
    EXPECT_FALSE(roundTrips());
    EXPECT_EQ(rig.device->count(Command::SignEncTemplateData), 2u);
    EXPECT_TRUE(roundTrips());

    rig.device->inject({.kind = FaultKind::ErrorStatus, .command = Command::SignEncTemplateData, .times = 2});
    EXPECT_FALSE(roundTrips());
    EXPECT_TRUE(roundTrips());

    rig.device->inject({.kind = FaultKind::ShortReply, .command = Command::KeyExchange, .value = 19});
    EXPECT_STATUS(KSR_STATUS_BAD_LENGTH, scsTulmarKeyEstablish(scsOf(rig), true));
    EXPECT_TRUE(roundTrips());
}

TEST(TulmarKey, PaddingIsAMarkAndAtLeastOneZero) {
    const std::pair<SecretBytes, size_t> cases[] = {
        {{0x41, 0x42, 0x20, 0, 0}, 2}, {{0x20, 0}, 0}, {{0x41, 0x42, 0x20}, 3}, {{0x41, 0, 0}, 3}, {{0, 0}, 2}};
    for (auto [payload, left] : cases) {
        const bool padded = left != payload.size();
        EXPECT_EQ(scsTulmarStripPadding(payload), padded);
        EXPECT_EQ(payload.size(), left);
    }
}

TEST(KeyBlock, IsErasedTenMinutesAfterItsLastStore) {
    TestClock clock;
    OwnedSensorRig rig("sorvix-430");
    const Bytes block(128, 0x5A);
    const auto store = [&](ByteView bytes) { return ksrSensorKeyBlockStore(*ksrSafeGetSensor(rig.sensor), bytes); };
    const auto kept = [&] {
        EXPECT_OK(ksrSensorRebind(ksrSafeGetSensor(rig.sensor)));  // takes its turn behind the countdown
        return sameBytes(scsSensorGetAuthRecord(scsOf(rig)).valueOr({}), block);
    };

    ASSERT_OK(store(block));
    const bool inTheClear = sameBytes((*scsDeviceAcquire(scsOf(rig)))->security.authRecord.get(), block);
    EXPECT_TRUE(!inTheClear || underWine());  // whose CryptProtectMemory does nothing
    clock.advance(400000);
    ASSERT_OK(store(block));
    clock.advance(400000);
    EXPECT_TRUE(kept());
    clock.advance(200000);
    EXPECT_FALSE(kept());

    ASSERT_OK(store(block));
    ASSERT_OK(store({}));
    EXPECT_FALSE(kept());
}

// A verification leaves the sensor's answer, a key, for the calls that follow it: for as long as that, it is hidden.
TEST(MatchContext, KeepsWhatTheSensorReleasedEnciphered) {
    OwnedSensorRig rig("sorvix-440");
    ScsSensor& sensor = scsOf(rig);
    ASSERT_OK(scsSensorSetMatchContext(sensor, kTemplateBytes, kTemplateSecret));
    const ScsKeptMatchContext kept = (*scsDeviceAcquire(sensor))->security.matchContext.get();
    EXPECT_TRUE(sameBytes(*kept.data.reveal(), kTemplateSecret));

    const ScsMatchContext context = *scsSensorGetMatchContext(sensor);
    EXPECT_TRUE(sameBytes(context.templatePart, kTemplateBytes));
    EXPECT_TRUE(sameBytes(context.data, kTemplateSecret));
    ASSERT_OK(scsSensorSetMatchContext(sensor, std::nullopt, ByteView()));
    EXPECT_TRUE(sameBytes(scsSensorGetMatchContext(sensor)->templatePart, kTemplateBytes));
    EXPECT_TRUE(scsSensorGetMatchContext(sensor)->data.empty());
}

TEST(KeyBlock, DoesNotOutliveItsTimeWithAnotherSensor) {
    TestClock clock;
    OwnedSensorRig rig("sorvix-430");
    ASSERT_OK(ksrSensorKeyBlockStore(*ksrSafeGetSensor(rig.sensor), Bytes(128, 0x5A)));
    ASSERT_OK(scsSensorDisableResetRecovery(scsOf(rig), true));
    rig.close();
    rig.host.plug(std::make_shared<sim::Sensor>("sorvix-430", 2));
    rig.awaitReady();
    rig.open();

    clock.advance(kKeyBlockLifetime);
    ASSERT_OK(ksrSensorRebind(ksrSafeGetSensor(rig.sensor)));
    EXPECT_STATUS(PAL_STATUS_INVALID_PARAMETER, scsSensorGetAuthRecord(scsOf(rig)));
}

TEST(KeyBlock, DoesNotOutliveItsTimeBetweenTwoDevices) {
    TestClock clock;
    OwnedSensorRig rig("sorvix-430");
    const auto swapKept = [&](SecretBytes next) {
        return *scsOnDevice(scsOf(rig), [&](SensorDevice& device) -> Result<SecretBytes> {
            return std::exchange(device.subsystem.keptAuthRecord, next);
        });
    };
    ASSERT_OK(ksrSensorKeyBlockStore(*ksrSafeGetSensor(rig.sensor), Bytes(128, 0x5A)));
    swapKept(SecretBytes(128, 0x5A));  // as another device leaves it that had inherited it

    clock.advance(kKeyBlockLifetime);
    ASSERT_OK(ksrSensorRebind(ksrSafeGetSensor(rig.sensor)));
    EXPECT_TRUE(swapKept({}).empty());
}

// One port, three sensors in turn. A record survives its own sensor's unplugging and nobody else's.
TEST(KeyBlock, ComesBackOnlyToTheSensorThatItWasStoredOn) {
    TestClock clock;
    CaptureRig rig("sorvix-430");
    rig.plugAndOpen();
    ScsSubsystem& scs = scsOf(rig).subsystem;
    const auto storeAs = [&](uint8_t whose) {
        ASSERT_OK(ksrSensorKeyBlockStore(*ksrSafeGetSensor(rig.sensor), Bytes(128, whose)));
    };
    const auto held = [&] { return scsSensorGetAuthRecord(scsOf(rig)).valueOr({}); };
    // Unplugged long enough to be given up, and the next one plugged in.
    const auto swapFor = [&](uint32_t unit) {
        rig.close();
        rig.host.unplug();
        clock.advance(2500);
        ASSERT_TRUE(eventually([&] {
            return scsRun(scs, [&]() -> Result<bool> { return scs.devices.in({ScsDeviceList::Removed}).empty(); })
                .valueOr(false);
        }));
        rig.events.clear();
        rig.host.plug(std::make_shared<sim::Sensor>("sorvix-430", unit));
        rig.awaitReady();
        rig.open();
    };

    storeAs(0xA1);
    swapFor(1);
    EXPECT_TRUE(sameBytes(held(), Bytes(128, 0xA1)));
    swapFor(2);
    EXPECT_TRUE(held().empty());
    storeAs(0xB2);
    swapFor(3);
    EXPECT_TRUE(held().empty());
    swapFor(2);
    EXPECT_TRUE(held().empty()) << "the third sensor gave its none back in place of the second's";
    storeAs(0xB2);
    swapFor(1);
    EXPECT_TRUE(held().empty());
}

}  // namespace
}  // namespace ksr::test
