/*
 * Captures fingers on simulated sensors and checks the image, the traffic on the fingerprint pipe
 * and the digest that ties a template match to its capture. Each test signs a template record
 * once, then after a capture has the sensor verify that record before it asks for a match with the
 * capture's digest. That order matters, since the match releases the secret that was signed into
 * the record. Profiles without a channel run the first test too, with lines expected in the clear.
 */
#include "pal/settings.h"
#include "scs/capture/fp_data.h"
#include "scs/security/protected_data.h"
#include "tests/secure/rig.h"
#include "tests/support/capture_rig.h"

namespace ksr::test {
namespace {

// Whether no byte value is twice as common as it would be by chance. Lines in the clear are far from that.
bool looksEnciphered(const std::vector<sim::Traffic>& traffic) {
    std::array<size_t, 256> counts{};
    size_t total = 0;
    for (const sim::Traffic& transfer : traffic) {
        if (transfer.pipe != sim::Pipe::Fingerprint) continue;
        for (const uint8_t byte : transfer.data) ++counts[byte];
        total += transfer.data.size();
    }
    // With 25600 bytes the mean is 100 for each value, and a count of 200 or more fails. With no
    // fingerprint traffic at all the limit is 0 and the answer is false, so silence never passes
    // for encipherment.
    return std::ranges::max(counts) < 2 * total / counts.size();
}

class SecureCapture : public testing::TestWithParam<const char*> {};

TEST_P(SecureCapture, GivesTheImageAndADigestThatOnlyConfirmsThisCapture) {
    CaptureRig rig(GetParam());
    rig.plugAndOpen();
    const bool hasChannel = rig.device->profile().ownedMode != sim::SecurityMode::None;
    if (hasChannel) takeOwnership(rig);
    ScsSensor& sensor = scsOf(rig);
    const Bytes secret(32, 0x77);
    const SecretBytes record = *scsSensorSignEncTemplateData(sensor, viewOf("a template"), secret);

    // Outlives the round, so that the second capture can be tried with the digest of the first. In
    // the first round it is empty and that check is skipped.
    std::optional<ScsFpDigest::Block> earlier;
    for (const sim::Picture& finger : {usualFinger(), sim::Finger(7).impression(2)}) {
        rig.host.recordTraffic();
        const Captured captured = rig.capture({finger});
        ASSERT_OK(captured.status);
        EXPECT_TRUE(captured.shows(finger));
        EXPECT_EQ(looksEnciphered(rig.host.takeTraffic()), hasChannel);

        ASSERT_OK(scsSensorDecVerifyTemplateData(sensor, record));
        if (earlier && hasChannel) {
            EXPECT_STATUS(KSR_STATUS_MATCH_NOT_CONFIRMED, scsSensorMatchVerify(sensor, {}, *earlier));
        }
        earlier = *scsSensorGetFpDigest(sensor);
        // The stale digest's refusal above must not use up the verified record, for it is not
        // verified again before this match.
        const Result<SecretBytes> released = scsSensorMatchVerify(sensor, {}, *earlier);
        ASSERT_OK(released);
        EXPECT_TRUE(sameBytes(*released, secret));
    }
}

INSTANTIATE_TEST_SUITE_P(, SecureCapture, testing::ValuesIn(kSecureProfiles), nameOfProfile);

class ChannelCapture : public testing::TestWithParam<const char*> {};

TEST_P(ChannelCapture, AnAbortLeavesTheChannelInStep) {
    CaptureRig rig(GetParam());
    rig.plugAndOpen();
    takeOwnership(rig);
    rig.listen();
    ASSERT_OK(rig.start());
    // The abort has to meet a capture that is under way, so it waits until the swipe has been
    // asked for.
    rig.progress.await(KSR_EVENT_SWIPE_REQUESTED);
    ASSERT_OK(::ksrSensorAbortFingerprint(rig.sensor));
    EXPECT_NE(rig.outcome().status, PAL_STATUS_SUCCESS);
    EXPECT_TRUE(rig.capture().shows(usualFinger()));
}

TEST_P(ChannelCapture, EveryModeGivesADigestThatTheSensorConfirms) {
    // Written before the rig is made, so that it is in place when the rig's sensor is set up.
    ASSERT_OK(palRegWriteDword(kSensorKey, "powerPolicyEnable", 0));
    CaptureRig rig(GetParam());
    rig.plugAndOpen();
    takeOwnership(rig);
    ScsSensor& sensor = scsOf(rig);
    const SecretBytes record = *scsSensorSignEncTemplateData(sensor, viewOf("a template"), Bytes(32));
    for (int32_t mode = 0; mode <= 4; ++mode) {  // in mode 2, firmware 4.60 puts the first lines in its flash
        SCOPED_TRACE(mode);
        ASSERT_OK(::ksrSetParam(rig.library.client, KSR_PARAM_CAPTURE_MODE, mode));
        EXPECT_TRUE(rig.capture().shows(usualFinger()));
        ASSERT_OK(scsSensorDecVerifyTemplateData(sensor, record));
        EXPECT_OK(scsSensorMatchVerify(sensor, {}, *scsSensorGetFpDigest(sensor)));
    }
}

INSTANTIATE_TEST_SUITE_P(, ChannelCapture, testing::ValuesIn(kOwnableProfiles), nameOfProfile);

}  // namespace
}  // namespace ksr::test
