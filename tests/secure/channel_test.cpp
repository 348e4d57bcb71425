// The channel between the library and the simulated firmware.
#include "scs/security/channel.h"

#include "client/sensor_state.h"
#include "ksr/api/startup.h"
#include "pal/crypto/rsa.h"
#include "pal/settings.h"
#include "scs/commands/commands.h"
#include "scs/flash/partition.h"
#include "scs/security/protected_data.h"
#include "scs/security/secrets.h"
#include "scs/sensor_settings.h"
#include "sim/firmware/security/factory_keys.h"
#include "tests/pal/hex.h"
#include "tests/secure/rig.h"
#include "tests/support/capture_rig.h"

namespace ksr::test {
namespace {

// Looked for after tampered replies, and required to be absent after an ordinary suspend and
// resume.
constexpr uint32_t kAlertEvent = 0xC0040028;

// Sends a command of its own and looks at the newest log entry, so nothing else may be sent in
// between. A command that fails gives false as well, and the log is then not looked at.
bool lastCommandWasSecured(SensorRig& rig) {
    return scsCommandGetStartInfo(scsOf(rig)).ok() && rig.device->log().back().secured;
}

// After a failure that the library counts as a malfunction.
void replugAndReopen(SensorRig& rig) {
    // The sensor has to be seen leaving before the cold start, or the start could meet the session
    // that is still being torn down.
    rig.events.await(KSR_EVENT_SENSOR_DETACHED);
    ASSERT_EQ(coldStart(rig), 0u);
}

class Channel : public testing::TestWithParam<const char*> {
protected:
    // Already owned when a test begins, so the channel is up from the first line.
    OwnedSensorRig rig{GetParam()};
};

TEST_P(Channel, ATamperedReplyFailsItsCommandAndEndsTheSession) {
    const sim::Fault faults[] = {
        {.kind = FaultKind::GarbledReply, .value = 9},
        {.kind = FaultKind::ReplayedReply},
        {.kind = FaultKind::ShortReply, .value = 37},
        {.kind = FaultKind::OtherReply, .bytes = {0, 0}},  // success, in the clear
    };
    // A copy, because the table is constant and the command is filled in here.
    for (sim::Fault fault : faults) {
        SCOPED_TRACE(static_cast<int>(fault.kind));
        fault.command = Command::GetStartInfo;
        rig.device->inject(fault);
        EXPECT_THAT(scsCommandGetStartInfo(scsOf(rig)).status(),
                    testing::AnyOf(KSR_STATUS_CHANNEL_BAD_MAC, KSR_STATUS_CHANNEL_MALFORMED));
        // The status does not matter here: what counts is that a command after the spoiled one
        // fails too, as the session is over.
        EXPECT_FALSE(scsCommandGetStartInfo(scsOf(rig)).ok());
        replugAndReopen(rig);
    }
    // Where the logs cannot be read, this check passes without looking.
    EXPECT_TRUE(!logsAreReadable() || wasLogged(kAlertEvent));
}

TEST_P(Channel, ADroppedReplyFailsItsCommandAndTheNext) {
    rig.device->inject({.kind = FaultKind::NoAnswer, .command = Command::GetStartInfo});
    EXPECT_FALSE(scsCommandGetStartInfo(scsOf(rig)).ok());
    // The unanswered command takes the session with it, so the next one must not succeed on its
    // own.
    EXPECT_FALSE(scsCommandGetStartInfo(scsOf(rig)).ok());
}

TEST_P(Channel, ComesBackWithoutAFullHandshakeAfterASuspend) {
    const bool shared = rig.device->profile().ownedMode == sim::SecurityMode::SharedKey;
    // Gives the internal check the same shape as the public resume call, which takes a handle, so
    // that one helper can run both.
    const auto check = [](KsrHandle sensor) { return ksrSensorCheckResume(*ksrSafeGetSensor(sensor)); };
    // Clears the log and the events first, so that the counts checked after a call belong to that
    // resume alone. Readiness is polled, since the call may return before the sensor is ready.
    const auto resume = [&](auto call) {
        rig.device->clearLog();
        rig.events.clear();
        ASSERT_OK(call(rig.sensor));
        ASSERT_TRUE(eventually([&] { return scsSensorIsReady(scsOf(rig)).valueOr(false); }));
        EXPECT_TRUE(lastCommandWasSecured(rig));
    };
    // Searches from the newest entry back. At least one handshake must be in the log, as the
    // result is dereferenced unchecked; the count asserted below and the test for a shared key see
    // to that.
    const auto lastHandshakeSize = [&] {
        const auto log = rig.device->log();
        return std::ranges::find(log.rbegin(), log.rend(), Command::Handshake, &sim::LoggedCommand::command)
            ->request.size();
    };
    resume(check);
    EXPECT_EQ(rig.device->count(Command::Patch), 0u) << "it needs no initialisation";
    resume(::ksrSensorResumeFromSelectiveSuspend);
    ASSERT_EQ(rig.device->count(Command::Handshake), shared ? 2u : 0u);
    if (shared) {
        EXPECT_EQ(lastHandshakeSize(), 3u + 6 + 69);  // no key exchange
    }

    rig.device->busReset();  // it loses its session
    resume(check);
    // A sensor with a shared key gets its session back by a handshake, the others by one command
    // that hands the saved session back.
    EXPECT_EQ(rig.device->count(Command::SessionSave), shared ? 0u : 1u);
    EXPECT_FALSE(logsAreReadable() && wasLogged(kAlertEvent));
}

TEST_P(Channel, ComesBackWithASensorThatRebooted) {
    rig.device->inject({.kind = FaultKind::Reboot, .command = Command::GetStartInfo});
    // The helper's own command is the one that sets off the reboot, so it fails and the answer is
    // false.
    EXPECT_FALSE(lastCommandWasSecured(rig));
    ASSERT_EQ(rig.awaitReady(), 0u);
    // The handle is opened again once the sensor is back, and the last check uses the new one.
    rig.close();
    rig.open();
    EXPECT_TRUE(lastCommandWasSecured(rig));
}

TEST_P(Channel, AChangedPartitionAreaIsASecurityFailure) {
    const XksnFlashLayout& layout = xksnFlashLayoutOf(**scsDeviceAcquire(scsOf(rig)));
    // One page and 30 bytes into the partition area.
    const uint32_t address = layout.partitionOffset + kFlashPageSize + 30;
    // Flips the lowest bit of what is there, so the byte changes whatever it was: 0x41 becomes
    // 0x40. A fixed value might happen to equal the old one.
    rig.device->flash().poke(address, Bytes{static_cast<uint8_t>(rig.device->flash().peek(address, 1)[0] ^ 1)});
    rig.device->clearLog();
    EXPECT_EQ(coldStart(rig), KSR_STATUS_SECURITY_FAILED);
    // The damage has to be noticed before the library sends the first handshake message.
    EXPECT_EQ(rig.device->count(Command::Handshake), 0u);
}

INSTANTIATE_TEST_SUITE_P(, Channel, testing::ValuesIn(kChannelProfiles), nameOfProfile);

class CertifiedChannel : public testing::TestWithParam<const char*> {};

// The sensor holds the host's certificate against the key that it was given when it was taken: a key of 256 bytes
// with exponent 65537, each field big-endian.
TEST_P(CertifiedChannel, TheHostsCertificateGivesItsKeyInTheHandshakesByteOrder) {
    OwnedSensorRig rig(GetParam());
    EXPECT_EQ(securityInfoOf(rig).channelEstablished, 1u);
    const std::vector<sim::LoggedCommand> log = rig.device->log();
    const auto handshakes = std::ranges::count(log, Command::Handshake, &sim::LoggedCommand::command);
    // The start of the message, up to the key itself. 00000100 is the key's 256 bytes and 00010001
    // the exponent 65537. 0x108 is 264, which is these two fields of 4 bytes and the key; 0x10E is
    // 270, which adds the 6 bytes in front of them.
    const Bytes certificate =
        hex("0B00010E"
            "000115000108"
            "00000100"
            "00010001");
    const auto carriesIt = [&](const sim::LoggedCommand& sent) {
        return sent.command == Command::Handshake && contains(sent.request, certificate);
    };
    EXPECT_GT(handshakes, 0);
    // Exactly one of the handshake messages logged since the rig was made may carry it.
    EXPECT_EQ(std::ranges::count_if(log, carriesIt), 1);
}

INSTANTIATE_TEST_SUITE_P(, CertifiedChannel, testing::Values("sorvix-440", "sorvix-460"), nameOfProfile);

// What only the channel may carry: fingerprint data, and whatever protects a template or releases a secret.
bool needsTheChannel(sim::Command command) {
    using enum sim::Command;
    constexpr sim::Command kProtected[] = {
        GetPrint,    SignEncTemplateData,      DecVerifyTemplateData, MatchVerify,
        GetAuthData, VipCreateClientAuthToken, VipProvisionOtpSeed,   VipCreateTotpToken};
    return std::ranges::count(kProtected, command) != 0;
}

class WithoutItsChannel : public testing::TestWithParam<const char*> {
protected:
    // Each test starts with an owned sensor and a working channel, and then breaks the channel
    // itself.
    WithoutItsChannel() {
        rig.plugAndOpen();
        takeOwnership(rig);
    }

    // Whatever the sensor was sent since its log was cleared, in the clear, that it would have had only in a record.
    std::vector<sim::Command> sentInTheClear() const {
        std::vector<sim::Command> clear;
        for (const sim::LoggedCommand& logged : rig.device->log()) {
            // Two grounds for blame: the command is on the list above, or the sensor itself denied
            // it. The second catches commands that the list does not name.
            if (!logged.secured && (needsTheChannel(logged.command) || logged.status == sim::Status::Denied)) {
                clear.push_back(logged.command);
            }
        }
        return clear;
    }

    CaptureRig rig{GetParam()};
};

TEST_P(WithoutItsChannel, ASensorThatCannotProveItselfIsReadyButIsSentNothingThatNeedsTheChannel) {
    // A capture fails either way, but only where the first initialisation went far enough to know how to capture is
    // it refused for the channel that is down.
    const auto expectNothingSentInTheClear = [&](PalStatus capture) {
        // Forgets the start that came before, so that what is judged is what the calls below send.
        rig.device->clearLog();
        EXPECT_EQ(securityInfoOf(rig).channelEstablished, 0u);
        EXPECT_EQ(rig.capture().status, capture);
        // A swipe that the refused capture left behind must not be there for the next one.
        rig.device->clearSwipes();
        ScsSensor& sensor = scsOf(rig);
        EXPECT_STATUS(KSR_STATUS_SECURITY_FAILED, scsSensorSignEncTemplateData(sensor, Bytes{1}, Bytes{2}));
        EXPECT_STATUS(KSR_STATUS_SECURITY_FAILED, scsSensorGetAuthData(sensor, Bytes{1}, {}));
        // Beneath the operations, the commands themselves.
        EXPECT_STATUS(KSR_STATUS_SECURITY_FAILED, scsCommandSignEncTemplateData(sensor, Bytes{1}, Bytes{2}));
        EXPECT_STATUS(KSR_STATUS_SECURITY_FAILED, scsCommandGetAuthData(sensor, Bytes{1}, {}));
        EXPECT_THAT(sentInTheClear(), testing::IsEmpty());
    };
    const auto expectSecuredUse = [&] {
        rig.device->clearLog();
        EXPECT_TRUE(rig.capture().shows(usualFinger()));
        EXPECT_OK(scsSensorSignEncTemplateData(scsOf(rig), viewOf("a template"), Bytes(32)));
        EXPECT_THAT(sentInTheClear(), testing::IsEmpty());
    };

    // The library starts anew: a full handshake, with one of the sensor's messages spoiled, or none of them sound.
    const sim::Fault handshakeFaults[] = {
        {.kind = FaultKind::GarbledReply, .value = 20},
        {.kind = FaultKind::GarbledReply, .value = 3, .skip = 1},
        {.kind = FaultKind::ReplayedReply, .skip = 1},
        {.kind = FaultKind::ShortReply, .value = 6, .skip = 1},
        {.kind = FaultKind::ShortReply, .value = 40},
        {.kind = FaultKind::WrongFinished, .times = sim::Fault::kAlways},
        {.kind = FaultKind::Impostor, .times = sim::Fault::kAlways},
    };
    for (sim::Fault fault : handshakeFaults) {
        SCOPED_TRACE(testing::Message() << "handshake " << static_cast<int>(fault.kind) << " at " << fault.value);
        fault.command = Command::Handshake;
        // A fault set to last for ever would otherwise still be at work in the next round.
        rig.device->clearFaults();
        rig.device->inject(fault);
        ASSERT_EQ(coldStart(rig), KSR_STATUS_SECURITY_FAILED);
        expectNothingSentInTheClear(PAL_STATUS_INVALID_PARAMETER);
    }
    rig.device->clearFaults();  // the next start tries again
    ASSERT_EQ(coldStart(rig), 0u);
    expectSecuredUse();

    // The sensor restarts under a library that knows it, and has all that a capture needs. The set-up resumes the
    // session, by a handshake or by handing the session back, and the sensor's answer comes short.
    const auto restart = [&] {
        rig.device->inject({.kind = FaultKind::Reboot, .command = Command::GetStartInfo});
        EXPECT_FALSE(scsCommandGetStartInfo(scsOf(rig)).ok());
        // Kept before the handle is closed and opened again, since the caller judges the restart
        // and not the reopening.
        const uint32_t status = rig.awaitReady();
        rig.close();
        rig.open();
        return status;
    };
    for (const uint32_t length : {0u, 1u}) {
        SCOPED_TRACE(testing::Message() << "resumption cut to " << length);
        rig.device->clearFaults();
        // Which of the two commands brings the session back depends on the profile, so both are
        // spoiled. The fault that is not met stays until the faults are cleared.
        for (const Command command : {Command::Handshake, Command::SessionSave}) {
            rig.device->inject({.kind = FaultKind::ShortReply, .command = command, .value = length});
        }
        ASSERT_EQ(restart(), KSR_STATUS_SECURITY_FAILED);
        expectNothingSentInTheClear(KSR_STATUS_SECURITY_FAILED);
    }
    rig.device->clearFaults();
    // The same restart without a fault must succeed, which shows that the failures above came from
    // the short answers.
    ASSERT_EQ(restart(), 0u);
    expectSecuredUse();
}

// Its keys, and what an application proves itself with, cross the bus only inside the channel: an ownership
// command in the clear would hand them to whoever spoiled the handshake.
TEST_P(WithoutItsChannel, NoKeyOfTheOwnerCrossesTheBusInTheClear) {
    ScsSensor& sensor = scsOf(rig);
    // Gathered while the channel is still up. The owner's key is in the list for every profile;
    // the other two join it where the sensor or the registry can give them.
    std::vector<SecretBytes> secrets = {secretCopyOf(kOwnerKeyBytes)};
    for (const ScsSecretSlot slot : {ScsSecretSlot::PairingKey, ScsSecretSlot::ResetKey}) {
        if (const auto key = scsSensorGetSharedKey(sensor, 32, slot, ScsKeySource::SensorThenRegistry); key.ok()) {
            secrets.push_back(*key);
        }
    }
    rig.device->inject({.kind = FaultKind::GarbledReply, .command = Command::Handshake, .value = 20});
    ASSERT_EQ(coldStart(rig), KSR_STATUS_SECURITY_FAILED);
    // The failed handshake is not searched; the two ownership calls below are.
    rig.device->clearLog();

    EXPECT_STATUS(KSR_STATUS_SECURITY_FAILED, ::ksrSensorResetOwner(rig.sensor, &kOwnerKey, nullptr, nullptr));
    EXPECT_NE(::ksrSensorSetOwner(rig.sensor, &kOwnerKey, nullptr, nullptr), PAL_STATUS_SUCCESS);
    EXPECT_TRUE(rig.device->owned());
    for (const sim::LoggedCommand& logged : rig.device->log()) {
        // Inside a record a key may cross, so only what went in the clear is compared.
        if (logged.secured) continue;
        for (const SecretBytes& secret : secrets) {
            EXPECT_FALSE(contains(logged.request, secret)) << "command " << static_cast<int>(logged.command);
        }
    }

    rig.device->clearFaults();
    ASSERT_EQ(coldStart(rig), 0u);
    // The owner's key still works once the channel is back: the refused calls above changed
    // nothing about who owns the sensor.
    ASSERT_OK(::ksrSensorResetOwner(rig.sensor, &kOwnerKey, nullptr, nullptr));
    EXPECT_EQ(rig.awaitReady(), KSR_STATUS_SENSOR_UNOWNED);
}

INSTANTIATE_TEST_SUITE_P(, WithoutItsChannel, testing::ValuesIn(kOwnableProfiles), nameOfProfile);

// The refusal stops nothing that a sensor is sent before its channel, nor what a sensor without one is sent: each
// profile starts, captures, protects a template and, where it can be owned, is owned and reset, and nothing is denied.
class EveryProfile : public testing::TestWithParam<sim::Profile> {};

TEST_P(EveryProfile, StartsCapturesAndChangesHandsWithNothingRefused) {
    const sim::Profile& profile = GetParam();
    const bool ownable = profile.ownedMode != sim::SecurityMode::None;
    CaptureRig rig(profile);
    // Template commands go to a sensor of its own family's cipher, or to one that has an owner. A certificate sensor
    // without an owner is never set up to capture.
    const bool certified = profile.ownedMode == sim::SecurityMode::Certificate;
    // With `protects` false the template commands are not tried at all; with `captures` false a
    // capture is tried and must be refused. The log is searched for denials and then emptied, so
    // each call covers everything sent since the last one, and the first call covers the start as
    // well.
    const auto expectUsable = [&](bool protects, bool captures) {
        if (captures) {
            EXPECT_TRUE(rig.capture().shows(usualFinger()));
        } else {
            EXPECT_EQ(rig.capture().status, PAL_STATUS_INVALID_PARAMETER);
        }
        if (protects) {
            const Result<SecretBytes> record =
                scsSensorSignEncTemplateData(scsOf(rig), viewOf("a template"), Bytes(32));
            ASSERT_OK(record);
            EXPECT_OK(scsSensorDecVerifyTemplateData(scsOf(rig), *record));
        }
        for (const sim::LoggedCommand& logged : rig.device->log()) {
            EXPECT_NE(logged.status, sim::Status::Denied) << "command " << static_cast<int>(logged.command);
        }
        rig.device->clearLog();
    };

    // Plugged in and opened in separate steps, because the status of the first start is itself
    // checked.
    rig.host.plug(rig.device);
    EXPECT_EQ(rig.awaitReady(), ownable ? KSR_STATUS_SENSOR_UNOWNED : 0u);
    rig.open();
    expectUsable(profile.family != sim::Family::Sorvix, !certified);
    if (!ownable) return;

    takeOwnership(rig);
    EXPECT_EQ(securityInfoOf(rig).channelEstablished, 1u);
    expectUsable(true, true);
    EXPECT_EQ(coldStart(rig), 0u);
    expectUsable(true, true);
    // Otherwise the wait below could be met by an event from the start before the reset.
    rig.events.clear();
    ASSERT_OK(::ksrSensorResetOwner(rig.sensor, &kOwnerKey, nullptr, nullptr));
    EXPECT_EQ(rig.awaitReady(), KSR_STATUS_SENSOR_UNOWNED);
    rig.close();
    rig.open();
    expectUsable(false, !certified);
}

std::string nameOfEach(const testing::TestParamInfo<sim::Profile>& profile) {
    std::string name(profile.param.name);
    // GoogleTest takes letters, digits and underscores in a parameter's name, so sorvix-440
    // becomes sorvix_440.
    std::ranges::replace(name, '-', '_');
    return name;
}

INSTANTIATE_TEST_SUITE_P(, EveryProfile, testing::ValuesIn(sim::profiles()), nameOfEach);

TEST(ChannelKeys, TheShorterSuitesWork) {
    for (const auto& [name, keyLength] : {std::pair{"sorvix-421", 16u}, {"sorvix-440", 24u}}) {
        sim::Profile profile = sim::profileNamed(name);
        // Has to be set before the rig is made from the profile, as the sensor is taken and its
        // channel set up there.
        profile.channelKeyLength = keyLength;
        OwnedSensorRig rig(profile);
        // The reason is set before the channel is established once more, on a sensor that already
        // has one.
        ASSERT_OK(scsSensorSetReinitReason(scsOf(rig), ScsReinitReason::Resumed));
        ASSERT_OK(scsSslEstablish(scsOf(rig)));
        EXPECT_TRUE(lastCommandWasSecured(rig));
    }
}

TEST(ChannelKeys, ACertificateOfAnotherMakerIsRefused) {
    OwnedSensorRig rig("sorvix-440");
    // Puts the sensor's own modulus where the maker's is looked up, so the certificate no longer
    // checks out and the start fails before any handshake.
    ASSERT_OK(palRegWriteBinary(kSensorKey, "MakerModulus440A", sim::sensorModulus()));
    rig.device->clearLog();
    EXPECT_EQ(coldStart(rig), KSR_STATUS_SECURITY_FAILED);
    EXPECT_EQ(rig.device->count(Command::Handshake), 0u);
}

// Shared with the callback below, which is a plain function and captures nothing. It must hold a
// key before the channel is set up again, for the callback does not check.
std::optional<RsaPrivateKey> applicationsKey;

PalStatus KSR_CALL signAsHost(const uint8_t*, uint32_t, const uint8_t* data, uint32_t length, uint32_t algorithm,
                              uint8_t* signature, uint32_t* signatureLength) {
    PAL_TRY_ASSIGN(const Bytes made, palCryptoRsaSign(viewOf(data, length), static_cast<PalCryptoAlgorithm>(algorithm),
                                                      *applicationsKey));
    // The length that comes in is taken as the size of the buffer and is left as it was.
    storeBytes(spanOf(signature, *signatureLength), 0, made);
    return PAL_STATUS_SUCCESS;
}

PalStatus KSR_CALL supplyModulus(const uint8_t* identity, uint32_t identityLength, uint8_t* modulus, uint32_t* length) {
    // The application is asked about one particular sensor, so the identity must be the serial of
    // the profile under test.
    EXPECT_TRUE(sameBytes(viewOf(identity, identityLength), sim::profileNamed("sorvix-440").serial()));
    storeBytes(spanOf(modulus, *length), 0, sim::sensorModulus());
    return PAL_STATUS_SUCCESS;
}

TEST(ChannelKeys, TheApplicationSuppliesThoseThatAreNotStored) {
    OwnedSensorRig rig("sorvix-440");
    // The sensor was taken with the rig's ordinary library. That one is stopped and the sensor
    // unplugged, so that the next library knows the callbacks from its start.
    rig.library.stop();
    rig.host.unplug();
    // A tag that is not known makes the whole start fail, and does not pass unnoticed.
    const KsrStartupEntry unknown[] = {{KsrStartupTag{6}, nullptr}};
    EXPECT_STATUS(PAL_STATUS_INVALID_PARAMETER, ksrStartupInternal(0, unknown));
    const KsrStartupEntry tags[] = {{KSR_STARTUP_SIGN_CALLBACK, reinterpret_cast<void*>(signAsHost)},
                                    {KSR_STARTUP_PUBLIC_KEY_CALLBACK, reinterpret_cast<void*>(supplyModulus)}};
    rig.library.system = *ksrStartupInternal(0, tags);
    ASSERT_OK(::ksrClientCreateSys(rig.library.system, &rig.library.client));
    ASSERT_EQ(listenAndPlug(rig), 0u);

    ScsSensor& sensor = scsOf(rig);
    // Fetched while the sensor still has it and the channel is up: the entries are deleted next.
    applicationsKey = *palCryptoRsaPrivateKeyCreate(
        *scsSharedSecretFetch(sensor, ScsSecretSlot::HostPrivateKey, ScsSecretStorage::Sensor,
                              ScsSecretProtection::Sealed, kHostPrivateKeySize));
    // With these entries gone from the partition, the set-up below has to turn to the callbacks.
    for (const XksnEntryType type : {XksnEntryType{10}, XksnEntryType{13}})
        ASSERT_OK(xksnPartitionDelete(sensor, type));
    // Closing and establishing happen in one body on the device, so the channel that is checked
    // afterwards is the new one and not what was left from the start.
    EXPECT_OK(scsOnDevice(sensor, [&](SensorDevice& device) {
        scsSslClose(device, true);
        return scsSslEstablish(sensor);
    }));
    EXPECT_TRUE(lastCommandWasSecured(rig));
    // The key is global, so it is dropped here and does not reach a later test.
    applicationsKey.reset();
}

}  // namespace
}  // namespace ksr::test
