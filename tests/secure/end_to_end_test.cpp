// A person's whole time with a secure sensor, through the exports.
#include "pal/file.h"
#include "tests/secure/rig.h"
#include "tests/support/workflow_rig.h"

namespace ksr::test {
namespace {

constexpr std::string_view kAnnsPayload = "the password that ann logs in with";
constexpr size_t kHostDatabaseSize = 0x400000;

// Stretches of the commands that carry templates and keys, as the firmware got them out of the channel.
std::vector<Bytes> secretsSentTo(const sim::Sensor& sensor) {
    std::vector<Bytes> secrets;
    for (const sim::LoggedCommand& logged : sensor.log()) {
        if (logged.command == Command::SignEncTemplateData || logged.command == Command::GetPrint) {
            // The two stretches are the 24 bytes from offset 5 and the last 24 bytes, so each
            // matching command adds two entries to look for.
            secrets.push_back(copyOf(slice(logged.request, 5, 24)));
            secrets.push_back(copyOf(ByteView(logged.request).last(24)));
        }
    }
    return secrets;
}

class EndToEnd : public testing::TestWithParam<std::tuple<const char*, uint32_t>> {};

TEST_P(EndToEnd, EnrolsRestartsVerifiesAndIdentifiesWithNothingInTheClear) {
    const auto [profile, engine] = GetParam();
    WorkflowRig rig(profile);
    rig.engine = engine;
    const bool hasChannel = rig.device->owned();

    // The log is emptied and recording switched on just before the enrolment, so the checks below
    // cover its commands and transfers and none from the set-up.
    rig.device->clearLog();
    rig.host.recordTraffic();
    ASSERT_OK(rig.enrol("ann", 1, kAnnsPayload));
    // Without a channel these stretches do cross the bus readable, so the list starts empty and
    // only the payload is searched for.
    std::vector<Bytes> secrets = hasChannel ? secretsSentTo(*rig.device) : std::vector<Bytes>();
    const bool isProtected = engine == KSR_MATCHER_M1;  // no sensor is given a template of M3's
    EXPECT_EQ(rig.device->count(Command::SignEncTemplateData) != 0, isProtected);
    for (const sim::LoggedCommand& logged : rig.device->log()) EXPECT_EQ(logged.secured, hasChannel);
    secrets.push_back(copyOf(viewOf(kAnnsPayload)));
    for (const sim::Traffic& transfer : rig.host.takeTraffic()) {
        if (transfer.pipe == sim::Pipe::Fingerprint) continue;  // see capture_test.cpp
        for (const Bytes& secret : secrets) EXPECT_FALSE(contains(transfer.data, secret));
    }
    rig.host.recordTraffic(false);

    ASSERT_EQ(coldStart(rig), 0u);
    EXPECT_FALSE(contains(everythingOnDisk(), viewOf(kAnnsPayload)));
    // Under M1 the payload must not be readable in users.db, and under M3 it must be. Both checks
    // can hold for M3 only because everythingOnDisk does not count users.db.
    EXPECT_EQ(contains(*palFileReadAll("users.db", kHostDatabaseSize), viewOf(kAnnsPayload)), !isProtected);
    rig.useDatabase("file://users.db");
    const WorkflowRig::Seen ann{1, "ann", std::string(kAnnsPayload)};
    EXPECT_OK(rig.verify("ann", 1));
    EXPECT_EQ(rig.match, ann);
    EXPECT_OK(rig.identify(1));
    EXPECT_EQ(rig.match, ann);
    // Ann was enrolled with 1, so identifying with 2 must find nobody.
    EXPECT_NE(rig.identify(2), PAL_STATUS_SUCCESS);

    if (hasChannel) {
        EXPECT_OK(::ksrSensorResetOwner(rig.sensor, &kOwnerKey, nullptr, nullptr));
        EXPECT_EQ(rig.awaitReady(), KSR_STATUS_SENSOR_UNOWNED);
    }
}

std::string nameOfProfileAndEngine(const testing::TestParamInfo<EndToEnd::ParamType>& info) {
    const auto [profile, engine] = info.param;
    // Each profile runs once per engine, and test names must be unique, so the suffix keeps the
    // two runs apart.
    return nameOfProfile({profile, info.index}) + (engine == KSR_MATCHER_M1 ? "_m1" : "_m3");
}

INSTANTIATE_TEST_SUITE_P(, EndToEnd,
                         testing::Combine(testing::ValuesIn(kSecureProfiles),
                                          testing::Values(uint32_t{KSR_MATCHER_M1}, uint32_t{KSR_MATCHER_M3})),
                         nameOfProfileAndEngine);

}  // namespace
}  // namespace ksr::test
