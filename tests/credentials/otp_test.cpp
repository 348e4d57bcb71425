#include <gmock/gmock.h>

#include "ksr/credentials/provisioning/client.h"
#include "ksr/credentials/provisioning/xml.h"
#include "pal/installation.h"
#include "sim/firmware/security/otp_service.h"
#include "tests/credentials/caller_owned.h"
#include "tests/credentials/service_reply.h"
#include "tests/credentials/tls_service.h"
#include "tests/support/owned_sensor.h"

namespace ksr::test {
namespace {

constexpr std::string_view kRfcSeed = "12345678901234567890";
constexpr uint8_t kTimestamp[KSR_OTP_TIMESTAMP_SIZE] = "59";

// The time of day stands still where it is put, while time-outs run as ever.
class StoppedCalendar final : public Clock {
public:
    StoppedCalendar() { palClockReplace(this); }
    ~StoppedCalendar() override { palClockReplace(nullptr); }

    Millis milliseconds() override {
        return static_cast<Millis>(std::chrono::steady_clock::now().time_since_epoch() / std::chrono::milliseconds(1));
    }
    uint32_t secondsSince1970() override { return now; }
    std::atomic<uint32_t> now = 1700000000;
};

std::string fieldOf(const XmlDocument& request, std::string_view name) {
    return ksrXmlGetValue(ksrXmlFindElement(xmlDocGetRootElement(request.get()), name)).value_or("");
}

// The service: it grants RFC 6238's seed to a sensor that proves itself.
std::string grant(std::string_view text, size_t cipherSize = 48) {
    const XmlDocument request = ksrXmlParse(text);
    const sim::OtpExchange exchange{*ksrBase64Decode(fieldOf(request, "Nonce")),
                                    copyOf(viewOf(fieldOf(request, "ClientTimestamp")))};
    if (*ksrBase64Decode(fieldOf(request, "AuthenticationData")) !=
        sim::otpAuthToken(exchange, fieldOf(request, "ApplicationID"))) {
        return "<Refusal><ReasonCode>4e02</ReasonCode></Refusal>";
    }
    const sim::OtpSeedDelivery seed = sim::otpSeedDelivery(exchange, viewOf(kRfcSeed));
    return grantingReply(ksrXmlGetValue(xmlDocGetRootElement(request.get()), "Id").value(),
                         slice(seed.cipher, 0, cipherSize), seed.digest);
}

// The digits, or the status.
std::string passwordOf(KsrHandle sensor, Bytes record) {
    const KsrBuffer credential{static_cast<uint32_t>(record.size()), record.data()};
    CallerOwned password;
    const PalStatus status = ::ksrExVIPGetOTP(sensor, nullptr, nullptr, &credential, &password);
    if (status != PAL_STATUS_SUCCESS) return palFormat("status %u", status);
    EXPECT_EQ(password.data[password.length], 0);
    return password.text();
}

// The application's buffers for ksrExVIPCreateAuthData.
struct AuthBuffers {
    explicit AuthBuffers(uint32_t idCapacity) : idBytes(idCapacity, '?'), id{idCapacity, idBytes.data()} {}

    PalStatus fill(KsrHandle sensor, uint8_t type = KSR_OTP_SHA1) {
        return ::ksrExVIPCreateAuthData(sensor, type, kTimestamp, &id, nonce.data(), &token);
    }

    Bytes idBytes;
    Bytes nonce = Bytes(KSR_OTP_NONCE_SIZE);
    Bytes tokenBytes = Bytes(KSR_OTP_AUTH_DATA_SIZE);
    KsrBuffer id;
    KsrBuffer token{0, tokenBytes.data()};
};

TEST(OtpTruncation, GivesTheExampleOfRfc4226) {
    const Bytes digest = *palFromHex("1f8698690e02ca16618550ef7f19da8e945b555a");
    EXPECT_EQ(*ksrOtpTruncate(digest, 6), 872921u);
    EXPECT_EQ(*ksrOtpTruncate(digest, 40), 0x50EF7F19u);
    EXPECT_STATUS(PAL_STATUS_INVALID_PARAMETER, ksrOtpTruncate(slice(digest, 0, 19), 6));
}

class Provisioning : public testing::TestWithParam<const char*> {};
INSTANTIATE_TEST_SUITE_P(, Provisioning, testing::Values("sorvix-440", "sorvix-460", "tulmar-secure", "pelmo-53"),
                         nameOfProfile);

TEST_P(Provisioning, ASeedFromTheServiceGivesThePasswordsOfRfc6238) {
    const std::map<std::string, std::string> models{
        {"sorvix-440", "KSN210"}, {"sorvix-460", "KSN230"}, {"tulmar-secure", "KSN6020"}, {"pelmo-53", "KSN6040"}};
    StoppedCalendar calendar;
    const OwnedSensorRig rig(GetParam());
    const TlsService service([&](const std::string& http) {
        const std::string body = http.substr(http.find("<?xml"));
        const XmlDocument request = ksrXmlParse(body);
        EXPECT_EQ(fieldOf(request, "Model"), models.at(GetParam()));
        EXPECT_EQ(fieldOf(request, "SerialNo"), "4B5300000001");
        EXPECT_EQ(fieldOf(request, "Platform"), "FingerPrintSensor");
        return TlsService::replyWith(grant(body));
    });

    const Result<OtpProvision> made = ksrOtpProvision(*ksrSafeGetSensor(rig.sensor), std::nullopt, service.transport());
    ASSERT_OK(made);
    EXPECT_EQ(made->secretId, "KRFS00000042");
    for (const auto& [time, password] : {std::pair{59u, "287082"}, {1111111109u, "081804"}, {2000000000u, "279037"}}) {
        calendar.now = time;
        EXPECT_EQ(passwordOf(rig.sensor, made->credential.bytes()), password);
    }
}

TEST(Otp, AShortCipherNeverReachesTheSensor) {
    const OwnedSensorRig rig("tulmar-secure");
    const auto service = [](const HttpsRequest& request) {
        EXPECT_EQ(fieldOf(ksrXmlParse(request.body), "Platform"), "Desk");
        return HttpsReply{HttpsOutcome::Answered, 0, grant(request.body, 47)};
    };
    EXPECT_STATUS(PAL_STATUS_INVALID_PARAMETER,
                  ksrOtpProvision(*ksrSafeGetSensor(rig.sensor), *palStrToWide("Desk"), service));
    EXPECT_EQ(rig.device->count(sim::Command::VipProvisionOtpSeed), 0u);
}

TEST(Otp, AnApplicationProvisionsThroughTheExports) {
    StoppedCalendar calendar;
    const OwnedSensorRig rig("tulmar-secure");
    AuthBuffers auth(64);
    ASSERT_OK(auth.fill(rig.sensor));
    const sim::OtpExchange exchange{auth.nonce, copyOf(kTimestamp)};
    EXPECT_EQ(palStrInField(auth.idBytes), kOtpApplicationIdTulmar);
    EXPECT_EQ(auth.id.length, 36u);
    EXPECT_EQ(copyOf(viewOf(auth.token.data, auth.token.length)), sim::otpAuthToken(exchange, kOtpApplicationIdTulmar));

    const sim::OtpSeedDelivery seed = sim::otpSeedDelivery(exchange, viewOf(kRfcSeed));
    const Bytes block = ByteWriter().bytes(slice(seed.cipher, 16, 32)).padTo(KSR_OTP_SEED_BLOCK_SIZE).take();
    CallerOwned credential;
    const auto provision = [&](uint8_t kind, uint32_t step) {
        return ::ksrExVIPProvisionOTPSeed(rig.sensor, kind, KSR_OTP_SHA1, auth.nonce.data(), kTimestamp, 1000, step, 7,
                                          block.data(), seed.digest.data(), &credential);
    };
    EXPECT_STATUS(PAL_STATUS_INVALID_PARAMETER, provision(KSR_OTP_AES128, 0));
    EXPECT_STATUS(PAL_STATUS_INVALID_PARAMETER, provision(5, 30));
    ASSERT_OK(provision(KSR_OTP_AES128, 30));
    Bytes record = copyOf(credential.view());
    ASSERT_EQ(record.size(), 92u);
    EXPECT_EQ(copyOf(slice(record, 48, 44)), ByteWriter().bytes(seed.digest).u32(1000).u32(30).u32(7).take());

    calendar.now = 1095;
    EXPECT_EQ(passwordOf(rig.sensor, record), "969429");  // RFC 4226, count 3
    calendar.now = 905;
    EXPECT_EQ(passwordOf(rig.sensor, record), "074070");  // oathtool, count 0xFFFFFFFD

    EXPECT_EQ(passwordOf(rig.sensor, copyOf(slice(record, 0, 91))), "status 17");
    storeU32(record, 84, 0);
    EXPECT_EQ(passwordOf(rig.sensor, record), "status 17");
}

TEST(Otp, TheIdentifierNeverOverrunsItsBuffer) {
    const OwnedSensorRig rig("tulmar-secure");
    for (const uint32_t testMode : {0, 1}) {
        ASSERT_OK(kOtpTestMode.write(testMode));
        AuthBuffers small(35);
        EXPECT_STATUS(PAL_STATUS_SIZE_MISMATCH, small.fill(rig.sensor));
        EXPECT_EQ(small.idBytes, Bytes(35, '?'));

        AuthBuffers exact(37);
        exact.id.length = 36;
        ASSERT_OK(exact.fill(rig.sensor, KSR_OTP_SHA256));
        EXPECT_EQ(textOf(exact.idBytes), std::string(testMode ? kOtpApplicationId440 : kOtpApplicationIdTulmar) + '?');
        EXPECT_EQ(exact.token.length, 32u);
    }
}

TEST(Otp, AnOrdinarySensorMakesNone) {
    const OwnedSensorRig rig("sorvix-430");
    EXPECT_EQ(passwordOf(rig.sensor, Bytes(92, 1)), "status 6");
    EXPECT_EQ(passwordOf(0, Bytes(92, 1)), "status 14");
    EXPECT_STATUS(PAL_STATUS_NOT_SUPPORTED, AuthBuffers(64).fill(rig.sensor));
    EXPECT_STATUS(PAL_STATUS_INVALID_PARAMETER, AuthBuffers(64).fill(rig.sensor, 3));
    EXPECT_STATUS(PAL_STATUS_NOT_SUPPORTED,
                  ksrExVIPProvisionOTPSeed(*ksrSafeGetSensor(rig.sensor)->scs, {.timing = {.step = 30}}));
}

}  // namespace
}  // namespace ksr::test
