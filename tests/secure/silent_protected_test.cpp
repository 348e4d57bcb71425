// A sensor that falls silent at a protected command, or at the agreement on the key that comes before it, holds up only
// the call that sent it: the matcher and the database are served meanwhile, the call fails as the transport or the
// command's time-out fails it, and the sensor comes back fit for the same call.
#include <gmock/gmock.h>

#include <future>

#include "dss/packing/packed_record.h"
#include "dss/packing/sealed_record.h"
#include "ksr/credentials/otp.h"
#include "ksr/workflows/match.h"
#include "scs/security/protected_data.h"
#include "scs/security/tulmar.h"
#include "tests/secure/rig.h"
#include "tests/support/silent_rig.h"
#include "tests/support/test_clock.h"

namespace ksr::test::silent_protected {
namespace {

// The protected operations, each as an application reaches it: a verification confirms its match with the record that
// it opens, and an application unseals data or proves the sensor to a password service.
enum class Operation { ConfirmMatch, GetAuthData, ClientAuthToken };

struct Silence {
    const char* profile;
    Operation operation;
    Command command;  // the one the sensor falls silent at
    // What the call answers when the sensor answers. A sensor with a secure channel never confirms a match for which
    // it made no capture, and without a confirmed match it opens no sealed record.
    PalStatus answer = PAL_STATUS_SUCCESS;
    // The sensor first refuses the command, which is then sent again under a new key: two faults for one call.
    bool refusedFirst = false;
};

std::string nameOfSilence(const testing::TestParamInfo<Silence>& info) {
    constexpr const char* kOperations[] = {"ConfirmMatch", "GetAuthData", "ClientAuthToken"};
    std::string name = std::string(info.param.profile) + "_" + kOperations[static_cast<int>(info.param.operation)] +
                       (info.param.command != Command::KeyExchange ? ""
                        : info.param.refusedFirst                  ? "_AtTheRenewedKeyExchange"
                                                                   : "_AtTheKeyExchange");
    std::ranges::replace(name, '-', '_');
    return name;
}

// The transport gives up on a reply after its pipes' time-out, and takes the sensor for lost; a sensor so lost is
// started again after the retry period.
constexpr Millis kPipeTimeout = 2000;
constexpr Millis kRetryPeriod = 5000;
constexpr Millis kHour = 3600000;

const ByteView kSecret = viewOf("thirty-two bytes to be released.");
const ByteView kSealed = viewOf("what the sensor unseals");
const Bytes kNoCaptureDigest(32);  // no capture was made
constexpr uint8_t kTimestamp[KSR_OTP_TIMESTAMP_SIZE] = "59";

// Returns once the pump's visit under way, if any, is over.
void stepOver(const SensorRig& rig) { const std::lock_guard visitOver(*rig.library.system->pumpMutex); }

class SilentProtectedCommand : public testing::TestWithParam<Silence> {
protected:
    SilentProtectedCommand() {
        prepare();
        EXPECT_EQ(call(), GetParam().answer) << "the healthy sensor";
    }

    ~SilentProtectedCommand() override {
        clock.setSpeed(1);
        if (calling.valid()) {
            clock.advance(kHour);
            calling.wait();
        }
    }

    // What the operation needs: a protected template; for the seal, the secret that the sensor released for it, which
    // it forgets when it is started again, and a record sealed with that secret.
    void prepare() {
        ScsSensor& sensor = scsOf(rig);
        if (GetParam().operation == Operation::ClientAuthToken) return;
        protectedTemplate = *scsSensorSignEncTemplateData(sensor, kSealed, kSecret);
        packed = ksrPackedRecordWrite({.isProtected = true, .finger = 1, .templatePart = protectedTemplate});
        if (GetParam().operation == Operation::GetAuthData) {
            ASSERT_OK(scsSensorDecVerifyTemplateData(sensor, protectedTemplate));
            palTolerate(scsSensorMatchVerify(sensor, {}, kNoCaptureDigest));
            ASSERT_OK(scsSensorUpdateSecureDataMode(sensor, "app"));  // so that the sensor seals what is sealed
            sealed = *ksrRecordSeal(*ksrSafeGetSensor(rig.sensor), kSealed, 2, kSecret);
        }
    }

    // So that the call agrees on a key first, where the row is about that, unless the key is to be renewed; and
    // counts from here.
    void startAfresh(bool renewing) {
        if (GetParam().command == Command::KeyExchange && !renewing) {
            ASSERT_OK(scsOnDevice(scsOf(rig), [](SensorDevice& device) {
                scsTulmarKeyClear(device);
                return PAL_STATUS_SUCCESS;
            }));
        }
        rig.device->clearLog();
    }

    PalStatus call() {
        ScsSensor& sensor = scsOf(rig);
        switch (GetParam().operation) {
            case Operation::ConfirmMatch: return ksrExConfirmMatch(*ksrSafeGetSensor(rig.sensor), packed).status();
            case Operation::GetAuthData: return scsSensorGetAuthData(sensor, sealed, {}).status();
            case Operation::ClientAuthToken:
                return ksrExVIPCreateAuthData(sensor, KSR_OTP_SHA1, kTimestamp, Bytes(64, '?')).status();
        }
        return PAL_STATUS_FAILED;
    }

    // Makes the sensor silent at the command, calls the operation on a thread of its own, and stops the clock once
    // the library waits for the reply.
    void fallSilent() {
        startAfresh(GetParam().refusedFirst);
        rig.events.clear();
        if (GetParam().refusedFirst)
            rig.device->inject({.kind = FaultKind::ErrorStatus, .command = Command::MatchVerify});
        rig.device->inject({.kind = FaultKind::Ignored, .command = GetParam().command});
        calling = std::async(std::launch::async, [this] { return call(); });
        EXPECT_TRUE(eventually([&] { return rig.device->count(GetParam().command) == 1; }));
        // The library reads the reply only once the command is written, and a wait that began after a jump of the
        // clock would not see the jump.
        EXPECT_TRUE(eventually([&] { return rig.host.transferStarted(sim::Pipe::Reply); }));
        clock.setSpeed(0);
    }

    bool callEnded() const { return calling.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }

    // Passes the transport's time-out, and once the library has taken the sensor for lost, the wait for its restart.
    void runOutTheTimeOuts() {
        clock.advance(kPipeTimeout + 1);
        rig.events.await({KSR_EVENT_SENSOR_DETACHED});
        EXPECT_TRUE(eventually([&] { return callEnded(); }));
        stepOver(rig);
        clock.advance(kRetryPeriod);
        clock.setSpeed(1);
        EXPECT_EQ(rig.awaitReady(), 0u);
    }

    TestClock clock;  // before the library's threads start
    OwnedSensorRig rig{GetParam().profile};
    SecretBytes protectedTemplate;
    SecretBytes packed;
    SecretBytes sealed;
    std::future<PalStatus> calling;
};

TEST_P(SilentProtectedCommand, HoldsUpOnlyItsCallWhichFailsAndAnHourLaterWorks) {
    fallSilent();
    EXPECT_TRUE(othersServed(rig, [&] { clock.advance(kHour); }))
        << "the silent sensor held up the matcher and the database";
    EXPECT_FALSE(callEnded()) << "the call did not wait for its reply";

    runOutTheTimeOuts();
    // The loss itself, or, where the command goes again under a new key, the device that the loss took away.
    EXPECT_THAT(calling.get(),
                testing::AnyOf(PAL_STATUS_SENSOR_NOT_FOUND, KSR_STATUS_SENSOR_NOT_OPEN, PAL_STATUS_TIMEOUT));

    rig.close();
    rig.open();
    clock.advance(kHour);
    prepare();
    startAfresh(false);
    EXPECT_EQ(call(), GetParam().answer);
    EXPECT_EQ(rig.device->count(GetParam().command), 1u);
}

// Every family that sends the command; the key is agreed only where payloads are enciphered.
constexpr PalStatus kUnconfirmed = KSR_STATUS_MATCH_NOT_CONFIRMED;
constexpr PalStatus kRejected = KSR_STATUS_COMMAND_REJECTED;

const Silence kSilences[] = {
    {"sorvix-421", Operation::ConfirmMatch, Command::MatchVerify, kUnconfirmed},
    {"sorvix-440", Operation::ConfirmMatch, Command::MatchVerify, kUnconfirmed},
    {"sorvix-460", Operation::ConfirmMatch, Command::MatchVerify, kUnconfirmed},
    {"tulmar-secure", Operation::ConfirmMatch, Command::MatchVerify},
    {"pelmo-53", Operation::ConfirmMatch, Command::MatchVerify},
    {"sorvix-421", Operation::GetAuthData, Command::GetAuthData, kRejected},
    {"sorvix-440", Operation::GetAuthData, Command::GetAuthData, kRejected},
    {"sorvix-460", Operation::GetAuthData, Command::GetAuthData, kRejected},
    {"tulmar-secure", Operation::GetAuthData, Command::GetAuthData},
    {"pelmo-53", Operation::GetAuthData, Command::GetAuthData},
    {"sorvix-440", Operation::ClientAuthToken, Command::VipCreateClientAuthToken},
    {"sorvix-460", Operation::ClientAuthToken, Command::VipCreateClientAuthToken},
    {"tulmar-secure", Operation::ClientAuthToken, Command::VipCreateClientAuthToken},
    {"pelmo-53", Operation::ClientAuthToken, Command::VipCreateClientAuthToken},
    {"tulmar-secure", Operation::ConfirmMatch, Command::KeyExchange},
    {"pelmo-53", Operation::ConfirmMatch, Command::KeyExchange},
    {"tulmar-secure", Operation::ConfirmMatch, Command::KeyExchange, PAL_STATUS_SUCCESS, true},
    {"pelmo-53", Operation::ConfirmMatch, Command::KeyExchange, PAL_STATUS_SUCCESS, true},
};

INSTANTIATE_TEST_SUITE_P(, SilentProtectedCommand, testing::ValuesIn(kSilences), nameOfSilence);

}  // namespace
}  // namespace ksr::test::silent_protected
