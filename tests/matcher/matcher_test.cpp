// The matcher service, through the exports wherever they reach.
#include "mss/matcher.h"

#include <future>
#include <thread>

#include "mss/matchers/ksrm1/engine.h"
#include "mss/subsystem.h"
#include "sim/fingers/finger.h"
#include "tests/support/library.h"
#include "tests/support/test_clock.h"

namespace ksr {
namespace {

using sim::Finger;
using sim::Picture;

class Matcher : public testing::Test {
protected:
    explicit Matcher(uint32_t flags = 0) : library(flags) {}

    KsrHandle open(uint32_t type) {
        KsrHandle handle = 0;
        EXPECT_OK(::ksrMatcherOpen(library.client, type, &handle));
        return handle;
    }

    static KsrHandle imageOf(const Picture& picture) {
        return *ksrSafeAddObject(*ksrImageObjectCreate(picture.pixels, picture.height, picture.width, 0));
    }

    PalStatus add(const Picture& picture) {
        return ::ksrMatcherAddImageToTemplate(matcher, imageOf(picture), &word, &growing);
    }

    KsrHandle enrol(uint32_t seed) {
        const Finger finger(seed);
        word = KSR_STATUS_MORE_IMAGES_NEEDED;
        for (uint32_t i = 0; i < 8 && word == KSR_STATUS_MORE_IMAGES_NEEDED; ++i) EXPECT_OK(add(finger.impression(i)));
        EXPECT_EQ(word, KSR_STATUS_TEMPLATE_COMPLETE);
        EXPECT_OK(::ksrTemplateSetFinger(growing, seed));
        return std::exchange(growing, 0);
    }

    KsrHandle identify(const Picture& picture, const std::vector<KsrHandle>& templates, KsrHandle by = 0) {
        KsrHandle results = 0;
        EXPECT_OK(::ksrMatcherMatchImageToTemplates(by != 0 ? by : matcher, imageOf(picture), templates.data(),
                                                    static_cast<uint32_t>(templates.size()), KSR_SEARCH_BEST_MATCH,
                                                    &results));
        return results;
    }

    // Keeps the service thread busy, and time still, until releaseService().
    void holdService() {
        const auto held = std::make_shared<PalEvent>();
        palWorkItemQueue(queue(), makeWorkItem(MatcherRequest::Open, [this, held] {
                             held->set();
                             release.get_future().wait();
                         }));
        held->wait(kForever);
        clock.setSpeed(0);
    }

    void releaseService() {
        clock.setSpeed(1);
        release.set_value();
    }

    void awaitQueued(MatcherRequest kind) {
        while (!queue().find([kind](const WorkItem& item) { return item.is(kind); })) std::this_thread::yield();
    }

    WorkItemQueue& queue() { return library.system->mss->queue; }

    test::TestClock clock;
    std::promise<void> release;
    test::Library library;
    KsrHandle matcher = open(KSR_MATCHER_M1);
    uint32_t word = 0;
    KsrHandle growing = 0;
};

class EitherEngine : public Matcher, public testing::WithParamInterface<std::pair<uint32_t, uint32_t>> {
protected:
    EitherEngine() : Matcher(GetParam().second) { matcher = open(GetParam().first); }
};
INSTANTIATE_TEST_SUITE_P(WithAndWithoutThread, EitherEngine,
                         testing::Values(std::pair<uint32_t, uint32_t>{KSR_MATCHER_M1, 0},
                                         std::pair<uint32_t, uint32_t>{KSR_MATCHER_M1, KSR_STARTUP_NO_SERVICE_THREAD},
                                         std::pair<uint32_t, uint32_t>{KSR_MATCHER_M3, 0}));

TEST_P(EitherEngine, EnrolsAndIdentifiesAlsoFromStoredBytes) {
    const KsrHandle first = enrol(1);
    const KsrHandle second = enrol(2);
    const KsrHandle found = identify(Finger(2).impression(20), {first, second});
    EXPECT_EQ(::ksrMatchResultsGetStatus(found), 1u);
    EXPECT_EQ(::ksrMatchResultsGetIndex(found), 1u);
    EXPECT_EQ(::ksrMatchResultsGetFinger(found), 2u);
    EXPECT_EQ(::ksrMatchResultsGetStatus(identify(Finger(3).impression(20), {first, second})), 0u);

    Bytes bytes(::ksrTemplateGetDataSize(second));
    KsrHandle stored = 0;
    ASSERT_OK(::ksrTemplateGetData(second, bytes.data(), static_cast<uint32_t>(bytes.size())));
    ASSERT_OK(::ksrTemplateCreate(&stored, bytes.data(), static_cast<uint32_t>(bytes.size())));
    const MatcherPtr instance = ksrSafeGetMatcher(matcher);
    const ProbePtr probe = *mssExtractProbe(instance, ksrSafeGetImage(imageOf(Finger(2).impression(20))));
    EXPECT_FALSE(mssIdentify(instance, probe, {ksrSafeGetTemplate(first)}, SearchMode::BestMatch)->matched);
    EXPECT_EQ(mssIdentify(instance, probe, {ksrSafeGetTemplate(stored)}, SearchMode::BestMatch)->score,
              ::ksrMatchResultsGetScore(found));
}

TEST_P(EitherEngine, AResultNamesTheMatchingTemplatesUserAndIsFreedAlone) {
    const KsrHandle first = enrol(1);
    const KsrHandle second = enrol(2);
    ASSERT_OK(ksrTemplateSetUserID(*ksrSafeGetTemplate(first), 71));
    ASSERT_OK(ksrTemplateSetUserID(*ksrSafeGetTemplate(second), 72));
    const KsrHandle found = identify(Finger(2).impression(20), {first, second});
    ASSERT_EQ(::ksrMatchResultsGetStatus(found), 1u);
    EXPECT_EQ(::ksrMatchResultsGetUserID(found), 72u);

    EXPECT_STATUS(4, ::ksrMatchResultsFree(second));
    EXPECT_EQ(::ksrTemplateGetFinger(second), 2u) << "a template is no result, and stays";
    ASSERT_OK(::ksrMatchResultsFree(found));
    EXPECT_EQ(::ksrMatchResultsGetUserID(found) + ::ksrMatchResultsGetStatus(found), 0u);
    EXPECT_STATUS(4, ::ksrMatchResultsFree(found));
}

TEST_F(Matcher, AFailedOpenLeavesNothingAndAClosedMatcherIsGone) {
    const size_t handles = ksrSafeCount();
    KsrHandle handle = 0;
    for (const auto& [type, status] : {std::pair{0u, 6u}, {2, 6}, {3, 17}, {0x101, 17}}) {
        EXPECT_STATUS(status, ::ksrMatcherOpen(library.client, type, &handle)) << type;
    }
    EXPECT_STATUS(16, ::ksrMatcherOpen(matcher, KSR_MATCHER_M1, &handle));
    EXPECT_STATUS(13, ::ksrMatcherOpen(library.client, KSR_MATCHER_M1, nullptr));
    EXPECT_EQ(ksrSafeCount(), handles);

    EXPECT_OK(::ksrMatcherClose(matcher));
    EXPECT_STATUS(13, ::ksrMatcherClose(matcher));
    EXPECT_TRUE(ksrSafeGetClient(library.client)->matchers.empty());
    EXPECT_EQ(m1::m1Cleanup(), static_cast<int>(m1::Status::NotStarted));
}

TEST_F(Matcher, ArgumentsAreChecked) {
    const KsrHandle image = imageOf(Picture(16, 16));
    const KsrHandle list[] = {*ksrSafeAddObject(*ksrTemplateRecordCreate(Bytes(7))), image};
    KsrHandle out = 0;
    EXPECT_STATUS(13, ::ksrMatcherMatchImageToTemplates(image, image, list, 1, 1, &out));
    EXPECT_STATUS(17, ::ksrMatcherMatchImageToTemplates(matcher, image, list, 0, 1, &out));
    EXPECT_STATUS(17, ::ksrMatcherMatchImageToTemplates(matcher, 0, list, 1, 3, nullptr));
    EXPECT_STATUS(40, ::ksrMatcherMatchImageToTemplates(matcher, 0, list, 1, 1, nullptr));
    EXPECT_STATUS(4, ::ksrMatcherMatchImageToTemplates(matcher, matcher, nullptr, 1, 1, &out));
    EXPECT_STATUS(40, ::ksrMatcherMatchImageToTemplates(matcher, image, nullptr, 1, 1, &out));
    EXPECT_STATUS(17, ::ksrMatcherMatchImageToTemplates(matcher, image, list, 2, 1, &out));
    EXPECT_STATUS(40, ::ksrMatcherAddImageToTemplate(matcher, image, nullptr, &out));
    EXPECT_STATUS(13, ::ksrMatcherAddImageToTemplate(matcher, image, &word, nullptr));
    EXPECT_STATUS(4, ::ksrMatcherAddImageToTemplate(matcher, list[0], &word, &out));
    EXPECT_STATUS(40, ::ksrMatcherCheckImageQuality(matcher, image, nullptr));
    EXPECT_EQ(out + word, 0u);

    const MatcherPtr instance = ksrSafeGetMatcher(matcher);
    EXPECT_STATUS(6, mssIdentifyRanked(instance, ksrSafeGetImage(image), {ksrSafeGetTemplate(list[0])}, 1));
    std::array<char16_t, 15> name;
    EXPECT_STATUS(17, mssCopyName(*instance, std::span<char16_t>(name).first(14)));
    EXPECT_OK(mssCopyName(*instance, std::span<char16_t>(name)));
    EXPECT_TRUE(std::u16string_view(name.data()) == u"Kestrune M1 v4");
}

TEST_F(Matcher, M1RefusesOnlyImagesOfTheWrongSizeAndFindsNobodyInThem) {
    uint32_t verdict = 9;
    EXPECT_OK(::ksrMatcherCheckImageQuality(matcher, imageOf(Picture(16, 16)), &verdict));
    EXPECT_EQ(verdict, 0u);
    EXPECT_OK(::ksrMatcherCheckImageQuality(matcher, imageOf(Picture(15, 300)), &verdict));
    EXPECT_EQ(verdict, 1u);
    EXPECT_STATUS(304, add(Picture(15, 300)));
    EXPECT_EQ(::ksrMatchResultsGetStatus(identify(Picture(15, 300), {enrol(1)})), 0u);
}

TEST_F(Matcher, M1EnrolsFromThreeTallImagesThatAgreeAndElseStartsOver) {
    EXPECT_OK(add(Finger(1).impression(1)));
    EXPECT_OK(add(Finger(2).impression(1)));
    EXPECT_STATUS(304, add(Finger(3).impression(1)));
    EXPECT_EQ(word, 401u);

    const Finger finger(4);
    for (const int rows : {200, 199, 384}) {
        EXPECT_OK(add(finger.impression(rows, 256, rows)));
        EXPECT_EQ(word, 402u);
        EXPECT_EQ(growing, 0u);
    }
    EXPECT_OK(add(finger.impression(1)));
    EXPECT_EQ(word, 400u);
    EXPECT_EQ(::ksrTemplateGetDataSize(growing), 1024u);
    EXPECT_GT(::ksrTemplateGetFeatures(growing), 15u);
}

TEST_F(Matcher, ANewRecordGetsANewHandleAndAFilledOneKeepsItsOwn) {
    const KsrHandle old = growing = enrol(1);
    const KsrHandle replaced = enrol(2);
    EXPECT_NE(replaced, old);
    EXPECT_EQ(::ksrTemplateGetFinger(old), 1u);

    matcher = open(KSR_MATCHER_M3);
    ASSERT_OK(add(Finger(1).impression(9)));
    const KsrHandle begun = growing;
    EXPECT_STATUS(306, add(Finger(1).impression(9, 256, 149)));
    EXPECT_EQ(word, 402u);
    EXPECT_EQ(enrol(1), begun);
    EXPECT_EQ(::ksrTemplateGetType(begun), 5u);
}

TEST_F(Matcher, OnM3AnImageWithoutFeaturesBeginsTheEnrolmentAndCountsAsAnAttempt) {
    matcher = open(KSR_MATCHER_M3);
    const Picture blank(256, 300);
    EXPECT_STATUS(306, add(blank));
    EXPECT_EQ(word, 402u);
    ASSERT_NE(growing, 0u);
    EXPECT_EQ(::ksrTemplateGetType(growing), 5u);
    const KsrHandle begun = growing;

    // Eight attempts at most: seven rejected images leave room for one usable image, which cannot finish alone.
    for (int attempt = 2; attempt <= 7; ++attempt) EXPECT_STATUS(306, add(blank)) << attempt;
    EXPECT_EQ(growing, begun);
    EXPECT_STATUS(304, add(Finger(1).impression(1)));
    EXPECT_EQ(word, 401u);
    EXPECT_EQ(growing, begun);

    // A new enrolment is not held back by the old one's attempts.
    growing = 0;
    EXPECT_EQ(::ksrTemplateGetType(enrol(1)), 5u);
}

TEST_F(Matcher, OnM1TheFirstMatchWinsAndAMalformedTemplateIsPassedOver) {
    const Picture probe = Finger(1).impression(20);
    const TemplatePtr perfect = *mssMakeTemplate(ksrSafeGetMatcher(matcher), ksrSafeGetImage(imageOf(probe)));
    const TemplatePtr cut = *ksrTemplateRecordCreate(ByteView(perfect->data).first(perfect->data.size() - 1));
    const KsrHandle found = identify(probe, {*ksrSafeAddObject(cut), enrol(1), *ksrSafeAddObject(perfect)});
    EXPECT_EQ(::ksrMatchResultsGetIndex(found), 1u);
}

// The engine has one threshold for the whole process, but another client's accuracy must not decide this one's
// verdicts.
TEST_F(Matcher, EachM1MatcherComparesAtItsOwnClientsAccuracy) {
    const KsrHandle enrolled = enrol(1);
    const Picture probe = Finger(1).impression(20);
    ASSERT_OK(::ksrSetParam(library.client, KSR_PARAM_ACCURACY, 0));
    EXPECT_EQ(::ksrMatchResultsGetStatus(identify(probe, {enrolled})), 0u);

    KsrHandle otherClient = 0;
    KsrHandle otherMatcher = 0;
    ASSERT_OK(::ksrClientCreateSys(library.system, &otherClient));
    ASSERT_OK(::ksrMatcherOpen(otherClient, KSR_MATCHER_M1, &otherMatcher));
    EXPECT_EQ(::ksrMatchResultsGetStatus(identify(probe, {enrolled})), 0u);
    ASSERT_OK(::ksrMatcherSetAccuracy(otherClient, KSR_ACCURACY_LEVEL_3));
    EXPECT_EQ(::ksrMatchResultsGetStatus(identify(probe, {enrolled})), 0u);
    EXPECT_EQ(::ksrMatchResultsGetStatus(identify(probe, {enrolled}, otherMatcher)), 1u);
    ASSERT_OK(::ksrClientDestroy(otherClient));
    EXPECT_STATUS(13, ::ksrMatcherClose(otherMatcher));

    EXPECT_EQ(::ksrMatchResultsGetStatus(identify(probe, {enrolled})), 0u);
    ASSERT_OK(::ksrMatcherSetAccuracy(library.client, KSR_ACCURACY_LEVEL_2));
    EXPECT_EQ(::ksrMatchResultsGetStatus(identify(probe, {enrolled})), 1u);
}

TEST_F(Matcher, ParametersMayBeUsedWhileTheEngineWorks) {
    auto enrolment = std::async(std::launch::async, [this] { return enrol(1); });
    do {
        int32_t version = 0;
        int32_t stored = 0;
        EXPECT_OK(::ksrMatcherSetAccuracy(library.client, KSR_ACCURACY_LEVEL_1));
        EXPECT_OK(::ksrGetParam(library.client, KSR_PARAM_MATCHER_11, &version));
        EXPECT_OK(::ksrGetParam(library.client, KSR_PARAM_MATCHER_6, &stored));
        ASSERT_EQ(std::pair(version, stored), std::pair(0x40001, 4));
    } while (enrolment.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready);
}

TEST_F(Matcher, ARequestOutlivesACallerThatTimedOutAndLeavesNoHandle) {
    const std::vector<KsrHandle> templates(16, enrol(1));
    const size_t handles = ksrSafeCount();
    const KsrHandle image = imageOf(Finger(1).impression(20));
    holdService();

    KsrHandle results = 0;
    std::atomic<bool> returned = false;
    const Millis start = palTimeGetMs();
    std::thread caller([&] {
        EXPECT_STATUS(34, ::ksrMatcherMatchImageToTemplates(matcher, image, templates.data(), 16, 1, &results));
        returned = true;
    });
    for (; !returned; std::this_thread::sleep_for(std::chrono::milliseconds(1))) clock.advance(500);
    caller.join();
    EXPECT_GE(palTimeSince(start), 20000u);

    EXPECT_OK(::ksrHandleDestroy(image));
    EXPECT_OK(::ksrHandleDestroy(templates[0]));
    releaseService();
    EXPECT_OK(::ksrMatcherClose(matcher));
    EXPECT_EQ(results, 0u);
    EXPECT_EQ(ksrSafeCount(), handles - 2);
}

TEST_F(Matcher, CallsAreRefusedWhileTheCloseIsQueued) {
    holdService();
    auto closing = std::async(std::launch::async, ::ksrMatcherClose, matcher);
    awaitQueued(MatcherRequest::Close);
    EXPECT_STATUS(215, add(Picture(16, 16)));
    EXPECT_STATUS(215, ::ksrMatcherClose(matcher));
    releaseService();
    EXPECT_OK(closing.get());
}

TEST_F(Matcher, EndingTheServiceFailsItsRequestsAndReleasesWhatTheyHold) {
    holdService();
    const ImagePtr image = *ksrImageObjectCreate(Bytes(256), 16, 16, 0);
    auto check =
        std::async(std::launch::async, [&] { return mssCheckImage(ksrSafeGetMatcher(matcher), image).status(); });
    awaitQueued(MatcherRequest::CheckImage);
    // The visit that is being held began before this request, and so does not know of it.
    mssSubsystemDestroy(*library.system->mss);
    EXPECT_STATUS(7, check.get());
    EXPECT_EQ(image.use_count(), 1);

    releaseService();
    clock.setSpeed(10);  // the client waits in vain for its matcher to close
    library.stop();
    EXPECT_EQ(m1::m1Cleanup(), static_cast<int>(m1::Status::NotStarted));
}

}  // namespace
}  // namespace ksr
