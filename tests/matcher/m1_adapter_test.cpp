#include "mss/m1_adapter.h"

#include "core/image.h"
#include "sim/fingers/finger.h"
#include "tests/support/status.h"

namespace ksr {
namespace {

ImagePtr imageOf(const sim::Picture& picture) {
    return *ksrImageObjectCreate(picture.pixels, picture.height, picture.width, 0);
}

TEST(M1Adapter, ALargerAccuracyValueGivesALowerThreshold) {
    const std::pair<uint32_t, int> cases[] = {{0, 1177},    {1, 1122},     {9, 845},       {10000, 61},    {10001, 57},
                                              {100000, 45}, {1000000, 32}, {810000000, 1}, {0xFFFFFFFF, 1}};
    for (const auto& [accuracy, threshold] : cases) EXPECT_EQ(m1ThresholdFor(accuracy), threshold) << accuracy;
}

TEST(M1Adapter, EnrolsTheSampleThatAgreesBestAndCanKeepAllThree) {
    const sim::Finger finger(1);
    const auto adapter = m1AdapterSetup();
    TemplatePtr record;
    for (const float shift : {-90.0f, 0.0f, 90.0f}) {
        ASSERT_OK(adapter->enroll(*imageOf(finger.press({.shiftY = shift}, 256, 199)), record, {true, true}));
    }
    ASSERT_TRUE(record);
    const TemplatePtr middle = *adapter->importTemplate({}, kM1ImportHeldSample, 1);
    EXPECT_EQ(record->data, ByteWriter().bytes(middle->data).padTo(1024).take());
    EXPECT_TRUE(record->finished);
    EXPECT_STATUS(17, adapter->importTemplate({}, kM1ImportHeldSample, 3));

    EXPECT_EQ(*adapter->enroll(*imageOf(finger.impression(1)), record, {}), EnrollProgress::NeedsMore);
    EXPECT_STATUS(17, adapter->importTemplate({}, kM1ImportHeldSample, 1));
}

TEST(M1Adapter, ComparesAndMergesTemplatesButNotMalformedOnes) {
    const sim::Finger finger(1);
    const auto adapter = m1AdapterSetup();
    std::vector<TemplatePtr> views;
    for (uint32_t view = 0; view < 3; ++view) {
        views.push_back(*adapter->makeTemplate(*imageOf(finger.impression(view))));
        views.back()->finger = 10 + view;
    }
    const MergedTemplate merged = *adapter->mergeTemplates(views);
    const MatchResultRecord result = *adapter->matchTemplates(*views[0], *merged.record);
    EXPECT_TRUE(result.matched);
    EXPECT_EQ(result.finger, 10 + merged.baseIndex);

    EXPECT_STATUS(17, adapter->mergeTemplates(TemplateList(views).first(2)));
    views[1]->data.pop_back();
    EXPECT_STATUS(54, adapter->mergeTemplates(views));
    EXPECT_STATUS(54, adapter->matchTemplates(*views[0], *views[1]));
}

}  // namespace
}  // namespace ksr
