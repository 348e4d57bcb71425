// The workflows that take swipes, on the plain sensor.
#include <future>

#include "tests/support/sandbox.h"
#include "tests/support/test_clock.h"
#include "tests/workflows/fixture.h"

namespace ksr::test {
namespace {

using Ids = std::vector<uint32_t>;

// With this much drift the swipes are rejected as unusable.
const sim::Motion kUnusable{.drift = 0.8F};

// Does something to the sensor from another thread, once it waits for a finger.
template <class Act>
std::future<void> whileWaiting(WorkflowRig& rig, Act act) {
    // Shared with the thread, because the sensor holds a bare pointer to the recorder until the
    // callback is removed. Registering here, before the caller starts its workflow, makes sure
    // that the request is not missed.
    auto asked = std::make_shared<EventRecorder>();
    EXPECT_OK(::ksrSensorEventsAddCallback(rig.sensor, EventRecorder::record, asked.get()));
    // The caller must keep the future: its destructor waits for the thread, so dropping it at once
    // would block before the workflow that the thread waits for could start.
    return std::async(std::launch::async, [&rig, asked, act] {
        asked->await(KSR_EVENT_SWIPE_REQUESTED);
        EXPECT_OK(::ksrSensorEventsRemoveCallback(rig.sensor, EventRecorder::record, asked.get()));
        act();
    });
}

class EachEngine : public testing::TestWithParam<uint32_t> {};
INSTANTIATE_TEST_SUITE_P(Workflows, EachEngine, testing::Values(KSR_MATCHER_M1, KSR_MATCHER_M3));

TEST_P(EachEngine, RecognisesItsUsersAndNobodyElse) {
    WorkflowRig rig;
    rig.engine = GetParam();
    // Taken once the rig has opened its own handles. The same count at the end shows that no
    // workflow left one behind, whether it succeeded or failed.
    const size_t handles = ksrSafeCount();
    EXPECT_STATUS(362, rig.identify(1));
    ASSERT_OK(rig.enrol("ann", 1, "hers", 2));
    ASSERT_OK(rig.enrol("bob", 2, "his", 7));

    EXPECT_OK(rig.verify("ann", 1));
    EXPECT_EQ(rig.match, (Seen{2, "ann", "hers"}));
    // The last id tells the outcome: 14 for a match, and 15 for the stranger below.
    EXPECT_EQ(rig.heard, (Ids{8, 17, 14}));
    EXPECT_OK(rig.identify(2));
    EXPECT_EQ(rig.match, (Seen{7, "bob", "his"}));

    // Another user, the beginning of a real name and an empty name. All three end alike, so the
    // caller cannot tell a wrong finger from an unknown user.
    for (const char* claimed : {"bob", "an", ""}) {
        EXPECT_STATUS(363, rig.verify(claimed, 1)) << claimed;
        EXPECT_STATUS(65, rig.lastStatus);
        EXPECT_FALSE(rig.match);
    }
    EXPECT_STATUS(362, rig.identify(3));
    EXPECT_EQ(rig.heard, (Ids{8, 17, 15}));
    // The skin is already ann's. The refusal must not leave cat behind as a user, which the next
    // line checks.
    EXPECT_STATUS(88, rig.enrol("cat", 1));
    EXPECT_EQ(rig.users(), (Names{"ann", "bob"}));
    EXPECT_EQ(ksrSafeCount(), handles);
    // Without a readable log the test ends here, so checks that do not need the log belong above.
    if (!logsAreReadable()) return;
    // The rig has no pre-boot image to update the sensor with.
    for (const uint32_t id : {0x80010005, 0x80010006, 0xC0010007, 0x80010027}) EXPECT_TRUE(wasLogged(id)) << id;
}

TEST(Enrolment, ReportsEachSwipeAndIsStrictOnlyAtFirst) {
    WorkflowRig rig;
    rig.onRequest = [&](int request) {
        uint32_t ac = 0;
        uint32_t dc = 0;
        EXPECT_OK(::ksrSensorGetPowerPolicies(rig.sensor, &ac, &dc));
        // While the enrolment runs it overrides the saving policy set below. The sum of 0 at the
        // end shows that the policy is put back.
        EXPECT_EQ(ac + dc, 2u);
        if (request <= 2) return rig.swipe();
        // Shorter than the first two swipes, and the same each time, so a change in the verdict
        // comes from the workflow and not from the image.
        rig.device->queueSwipe({fingerNumbered(1).impression(3, 256, 250)});
    };
    ASSERT_OK(::ksrSensorSetPowerPolicy(rig.sensor, KSR_POWER_POLICY_SAVE));
    ASSERT_OK(rig.enrol("ann", 1));

    std::vector<Ids> reports;
    for (const KsrExProgress& p : rig.progress) reports.push_back({p.captures, p.rejected, p.rejectedInRow, p.percent});
    // Each row holds captures, rejection, rejections in a row and percent. Swipes 3 to 5 are
    // refused as too short and leave progress at 50. After three refusals in a row the sixth is
    // accepted, though its quality still says too short.
    EXPECT_EQ(reports,
              (std::vector<Ids>{
                  {1, 0, 0, 25}, {2, 0, 0, 50}, {3, 17, 1, 50}, {4, 17, 2, 50}, {5, 17, 3, 50}, {6, 0, 0, 100}}));
    EXPECT_EQ(Ids(rig.heard.end() - 4, rig.heard.end()), (Ids{16, 17, 32, 13}));
    EXPECT_NE(rig.progress.back().quality & KSR_IMAGE_QUALITY_TOO_SHORT, 0u);
    uint32_t ac = 1;
    uint32_t dc = 1;
    EXPECT_OK(::ksrSensorGetPowerPolicies(rig.sensor, &ac, &dc));
    EXPECT_EQ(ac + dc, 0u);
}

TEST(Enrolment, EndsWhenTheSwipesAreOfNoUse) {
    WorkflowRig rig;
    rig.onRequest = [&](int) { rig.swipe(kUnusable); };
    EXPECT_STATUS(515, rig.enrol("ann", 1));
    // The sixth unusable swipe ends the enrolment. Below, a limit of two captures is reached first
    // and gives 304 instead of 515.
    EXPECT_EQ(rig.requests, 6);
    EXPECT_STATUS(308, rig.identify(1));

    ASSERT_OK(::ksrSetParam(rig.library.client, KSR_PARAM_ENROLL_CAPTURES, 2));
    EXPECT_STATUS(304, rig.enrol("ann", 1));
    EXPECT_EQ(rig.requests, 2);
    EXPECT_EQ(rig.users(), Names{});

    // One usable swipe lifts the limit, and is offered again when the captures have run out.
    ASSERT_OK(::ksrSetParam(rig.library.client, KSR_PARAM_ENROLL_UNUSABLE_LIMIT, 1));
    // The second swipe would reach the limit of 1, had the first not been usable. Both captures
    // are then spent, and offering the first image again completes the enrolment.
    rig.onRequest = [&](int request) { rig.swipe(request == 1 ? sim::Motion() : kUnusable); };
    EXPECT_OK(rig.enrol("ann", 1));
    EXPECT_EQ(rig.requests, 2);
}

TEST(Enrolment, DoesNotOfferARefusedImageForEver) {
    WorkflowRig rig;
    rig.engine = KSR_MATCHER_M3;
    ASSERT_OK(::ksrSetParam(rig.library.client, KSR_PARAM_ENROLL_CAPTURES, 6));
    // The sixth swipe passes as usable, and is too short for the engine.
    rig.onRequest = [&](int) { rig.device->queueSwipe({fingerNumbered(1).impression(1, 256, 150)}); };
    EXPECT_STATUS(304, rig.enrol("ann", 1));
    // Six swipes and one more offer of a kept image make seven reports. The engine refuses that
    // offer too, and the enrolment ends.
    ASSERT_EQ(rig.progress.size(), 7u);
    EXPECT_EQ(rig.progress.back().percent, 0u);
}

TEST(Enrolment, AddsFurtherFingersWithOrWithoutAPayload) {
    WorkflowRig rig;
    ASSERT_OK(rig.enrol("ann", 1, "first", 1));
    // The finger number is taken, so even a different skin is refused.
    EXPECT_STATUS(88, rig.enrol("ann", 2, "second", 1));
    ASSERT_OK(rig.enrol("ann", 2, "second", 2));
    ASSERT_OK(rig.enrol("ann", 3, "", 3));
    EXPECT_OK(rig.verify("ann", 2));
    EXPECT_EQ(rig.match, (Seen{2, "ann", "second"}));
    // The finger is recognised but has no payload to release, which gives a status of its own and
    // no match.
    EXPECT_STATUS(371, rig.verify("ann", 3));
    EXPECT_FALSE(rig.match);
}

TEST(Capture, IsCancelledFromAnotherThreadOrFromTheCallback) {
    WorkflowRig rig;
    // No swipe is queued, so the identification waits until the other thread cancels it.
    rig.onRequest = [](int) {};
    std::future<void> other = whileWaiting(rig, [&] { EXPECT_OK(::ksrCancelExOperation(rig.sensor)); });
    EXPECT_STATUS(361, rig.identify(1));
    other.get();

    rig.onRequest = [&](int request) {
        if (request == 1) return rig.swipe();
        EXPECT_OK(::ksrCancelExOperation(rig.sensor));
    };
    EXPECT_STATUS(361, rig.enrol("ann", 1));
    EXPECT_STATUS(361, rig.lastStatus);
    // A cancellation is not logged as a failure. Where the log cannot be read, this check passes
    // without testing anything.
    EXPECT_FALSE(logsAreReadable() && (wasLogged(0xC0010007) || wasLogged(0x80010006)));

    // A cancellation does not outlive its workflow.
    rig.onRequest = [&](int) { rig.swipe(); };
    EXPECT_OK(rig.enrol("ann", 1));
}

class Replugged : public testing::TestWithParam<const char*> {};
INSTANTIATE_TEST_SUITE_P(Capture, Replugged, testing::Values("sorvix-430", "tulmar"), nameOfProfile);

TEST_P(Replugged, EnrolmentCarriesOnUnheardByTheClient) {
    // Declared before the rig, so that it is destroyed after it.
    TestClock clock;
    WorkflowRig rig(GetParam());
    rig.useDatabase("sensor://" + rig.host.path());
    ASSERT_OK(rig.enrol("bob", 2));
    // Drops the events of bob's enrolment, so that the check at the end covers ann's alone.
    rig.events.clear();
    // Declared after the rig: if an assertion ends the test early, the destructor waits for the
    // thread while the rig still exists.
    std::future<void> other;
    rig.onRequest = [&](int request) {
        if (request != 2) return rig.swipe();
        other = whileWaiting(rig, [&] {
            // Time crawls until the capture runs again, so that a busy machine misses no deadline.
            clock.setSpeed(0);
            rig.host.unplug();
            // Queued while the sensor is away. The queue runs empty once the capture is at work
            // again, and that is what the loop below waits for.
            rig.swipe();
            rig.host.replug();
            int polls = 0;
            EXPECT_TRUE(eventually([&] {
                // The comparison yields 1 on every eighth poll and 0 on the others, so the clock
                // moves on by 1 at polls 8, 16 and so on.
                clock.advance(++polls % 8 == 0);
                return rig.device->queuedSwipes() == 0;
            }));
            clock.setSpeed(1);
        });
    };
    ASSERT_OK(rig.enrol("ann", 1));
    other.get();
    EXPECT_EQ(rig.requests, 3);
    EXPECT_EQ(rig.events.ids(), Ids{});
    EXPECT_OK(rig.verify("ann", 1));
}

TEST(Capture, GivesUpOnASensorThatStaysAway) {
    WorkflowRig rig;
    rig.onRequest = [](int) {};
    std::future<void> other = whileWaiting(rig, [&] { rig.host.unplug(); });
    EXPECT_STATUS(360, rig.verify("ann", 1));
    other.get();
    // Here the sensor is gone before the workflow begins, and the status is the same.
    EXPECT_STATUS(360, rig.enrol("ann", 1));
}

TEST(Capture, WorksWithoutAServiceThread) {
    WorkflowRig rig;
    rig.library.stop();
    Library alone(KSR_STARTUP_NO_SERVICE_THREAD);
    // The rig's helpers take the client from here, so they now work on the second library. The
    // sensor and the database are opened anew for it below.
    rig.library.client = alone.client;
    // Only a blocking call moves such a library on.
    ASSERT_TRUE(eventually(
        [&] { return ::ksrSensorOpenA(alone.client, rig.host.path().c_str(), &rig.sensor) == PAL_STATUS_SUCCESS; }));
    rig.useDatabase("file://users.db");
    ASSERT_OK(rig.enrol("ann", 1));
    EXPECT_OK(rig.verify("ann", 1));
}

}  // namespace
}  // namespace ksr::test
