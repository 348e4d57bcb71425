#include "mss/m3_adapter.h"
#include "mss/m3_score.h"
#include "pal/settings.h"
#include "tests/m3/fixture.h"
#include "tests/support/status.h"

namespace ksr::m3 {
namespace {

class M3Adapter : public testing::Test {
protected:
    static KsrImage touch(uint32_t finger, uint32_t seed = 1) { return imageOf(sim::Finger(finger).impression(seed)); }

    // Of the first minutiae of the probe below, so that fewer give a lower score.
    TemplatePtr partialTemplate(size_t minutiae, uint32_t userId) {
        FeatureSet features = featuresOf(picture_);
        features.view.minutiae.truncate(minutiae);
        features.view.hasNeighbourWeights = false;
        TemplatePtr record = *ksrTemplateRecordCreate(exportAs(templateOf({features}), Format::kCompactTemplate));
        record->userId = userId;
        record->finger = userId + 1;
        return record;
    }

    const sim::Picture picture_ = sim::Finger(1).impression(1);
    const KsrImage image_ = imageOf(picture_);
    const KsrImage blank_ = imageOf(sim::Picture(200, 200));
    const std::unique_ptr<MatcherOps> matcher_ = m3AdapterSetup();
};

TEST(M3Image, BecomesAnAnsiRecordWithItsLastRowFirst) {
    KsrImage image = imageOf(sim::Picture(2, 3), 0);
    image.pixels = {1, 2, 3, 4, 5, 6};
    image.horizontalResolution = 333;
    EXPECT_EQ(*m3AdapterBuildFingerImageRecord(image),
              hex("46495200 30313000 000000000038 00B9 0401 0000 001E 01 01 01FC 01FC 01FC 01FC 08 00 0000"
                  "00000014 00 01 01 FE 08 0002 0003 00  0506 0304 0102"));

    image.rows = 4;
    EXPECT_STATUS(PAL_STATUS_FAILED, m3AdapterBuildFingerImageRecord(image));
    image.dataSize = 0;
    EXPECT_STATUS(PAL_STATUS_NULL_ARGUMENT, m3AdapterBuildFingerImageRecord(image));
}

TEST(M3Score, FallsAsTheFalseMatchRateRises) {
    const std::pair<int32_t, uint32_t> scores[] = {{83, 3000},     {84, 2381},     {21475, 1510},    {4294799, 867},
                                                   {4294800, 867}, {4294968, 811}, {122406530, 399}, {122406531, 0}};
    for (const auto& [rate, score] : scores) EXPECT_EQ(m3SimilarityScore(rate), score) << rate;

    // The first index that each accuracy takes for a match.
    for (const auto& [accuracy, index] : {std::pair{10000u, 37}, {7u, 37}, {100000u, 46}, {1000000u, 55}}) {
        EXPECT_LE(m3SimilarityScore(m3GetScore({index - 1})), m3ScoreThreshold(accuracy)) << accuracy;
        EXPECT_GT(m3SimilarityScore(m3GetScore({index})), m3ScoreThreshold(accuracy)) << accuracy;
    }
}

TEST_F(M3Adapter, EnrolsFromFourImagesAndFinishesTheRecordOnlyThen) {
    EXPECT_EQ(matcher_->name(), "Qz: M=6 m=0 r=1 b=1561");
    const sim::Finger finger(1);
    TemplatePtr record;
    for (uint32_t seed = 2; seed <= 4; ++seed) {
        EXPECT_EQ(*matcher_->enroll(imageOf(finger.impression(seed)), record, {}), EnrollProgress::NeedsMore);
        EXPECT_FALSE(record->finished);
    }
    EXPECT_STATUS(KSR_STATUS_IMAGE_UNUSABLE, matcher_->enroll(blank_, record, {}));
    EXPECT_OK(matcher_->makeTemplate(touch(2)));
    EXPECT_EQ(*matcher_->enroll(imageOf(finger.impression(5)), record, {}), EnrollProgress::Done);
    EXPECT_TRUE(record->finished);
    EXPECT_EQ(record->type, TemplateType::M3);

    const Bytes finished = record->data;
    EXPECT_EQ(*matcher_->enroll(touch(2), record, {}), EnrollProgress::Done);
    EXPECT_EQ(record->data, finished);
    EXPECT_TRUE(matcher_->identify(**matcher_->extractProbe(image_), {&record, 1}, SearchMode::BestMatch)->matched);
    EXPECT_FALSE(matcher_->identify(**matcher_->extractProbe(touch(2)), {&record, 1}, SearchMode::BestMatch)->matched);
}

TEST_F(M3Adapter, GivesUpOnFingersThatNeverAgree) {
    TemplatePtr record;
    for (uint32_t finger = 1; finger < 8; ++finger) {
        ASSERT_EQ(*matcher_->enroll(touch(finger), record, {}), EnrollProgress::NeedsMore);
    }
    EXPECT_STATUS(PAL_STATUS_FAILED, matcher_->enroll(touch(8), record, {}));
    EXPECT_FALSE(record->finished);
    EXPECT_STATUS(KSR_STATUS_COMPARISON_FAILED,
                  matcher_->identify(**matcher_->extractProbe(image_), {&record, 1}, SearchMode::BestMatch));
}

TEST_F(M3Adapter, WritesOnlyIntoTheRecordOfItsOpenEnrolment) {
    TemplatePtr abandoned;
    TemplatePtr open;
    TemplatePtr foreign = *ksrTemplateRecordCreate(Bytes{1, 2, 3});
    ASSERT_OK(matcher_->enroll(image_, abandoned, {}));
    for (int i = 0; i < 3; ++i) ASSERT_EQ(*matcher_->enroll(image_, open, {}), EnrollProgress::NeedsMore);

    EXPECT_STATUS(PAL_STATUS_INVALID_PARAMETER, matcher_->enroll(image_, foreign, {}));
    EXPECT_EQ(foreign->data, (Bytes{1, 2, 3}));
    EXPECT_EQ(*matcher_->enroll(image_, open, {}), EnrollProgress::Done);
    EXPECT_STATUS(PAL_STATUS_INVALID_PARAMETER, matcher_->enroll(image_, abandoned, {}));
}

TEST_F(M3Adapter, RefusesImagesThatAreShortOrBlank) {
    const auto cutTo = [&](int rows) { return imageOf(sim::centreWindow(picture_, picture_.width, rows)); };
    TemplatePtr record;
    EXPECT_STATUS(KSR_STATUS_IMAGE_UNUSABLE, matcher_->enroll(cutTo(149), record, {}));
    EXPECT_OK(matcher_->enroll(cutTo(149), record, {.anyHeight = true}));
    EXPECT_OK(matcher_->enroll(cutTo(150), record, {}));
    EXPECT_STATUS(KSR_STATUS_NO_TEMPLATE_MADE, matcher_->makeTemplate(blank_));
    EXPECT_STATUS(PAL_STATUS_FAILED, matcher_->extractProbe(blank_));
}

TEST_F(M3Adapter, SearchesForTheBestOrTheFirstMatch) {
    const ProbePtr probe = *matcher_->extractProbe(image_);
    const TemplatePtr templates[] = {partialTemplate(0, 10), partialTemplate(8, 20), partialTemplate(60, 30),
                                     partialTemplate(60, 40)};

    const MatchResultRecord best = *matcher_->identify(*probe, templates, SearchMode::BestMatch);
    EXPECT_EQ(std::tuple(best.index, best.score, best.userId, best.finger, best.matched),
              std::tuple(2u, 3000u, 30u, 31u, true));
    EXPECT_EQ(matcher_->identify(*probe, templates, SearchMode::FirstMatch)->userId, 20u);
    ASSERT_OK(matcher_->setAccuracy(1000000));
    EXPECT_EQ(matcher_->identify(*probe, templates, SearchMode::FirstMatch)->userId, 30u);

    std::vector<std::pair<uint32_t, bool>> ranking;
    const std::vector<MatchResultRecord> ranked = *matcher_->identifyRanked(*probe, templates);
    for (const MatchResultRecord& result : ranked) ranking.emplace_back(result.index, result.matched);
    EXPECT_EQ(ranking, (decltype(ranking){{2, true}, {3, true}, {1, false}, {0, false}}));

    EXPECT_FALSE(matcher_->identify(*probe, {}, SearchMode::BestMatch)->matched);
    EXPECT_STATUS(PAL_STATUS_INVALID_PARAMETER, matcher_->identify(Probe{}, templates, SearchMode::BestMatch));
}

TEST_F(M3Adapter, MakesTemplatesFromFeaturesExtractedEarlier) {
    const TemplatePtr expected = *matcher_->makeTemplate(image_);
    TemplatePtr record;
    ASSERT_OK(matcher_->enroll(image_, record, {.keepSamples = true}));
    EXPECT_EQ((*matcher_->importTemplate({}, 0, 0))->data, expected->data);
    ASSERT_OK(matcher_->importTemplate({}, 1, 0));
    EXPECT_STATUS(PAL_STATUS_FAILED, matcher_->importTemplate({}, 2, 0));

    EXPECT_EQ((*matcher_->importTemplate(exportAs(featuresOf(picture_), Format::kCompactFeatures), 3, 0))->data,
              expected->data);
    EXPECT_STATUS(PAL_STATUS_FAILED, matcher_->importTemplate(expected->data, 3, 0));
}

TEST_F(M3Adapter, ReportsATemplateThatDoesNotFitItsRecord) {
    FeatureSet large = strewnFeatures(1, kMostMinutiae);
    for (int row = 0; row < kMapRows; row += 2) large.view.foreground[row] = mapRowSpanning(10, 20);
    EXPECT_STATUS(PAL_STATUS_FAILED, matcher_->importTemplate(exportAs(large, Format::kCompactFeatures), 3, 0));
}

TEST_F(M3Adapter, ReadsOnlyTemplatesOfItsInstallationsKey) {
    const TemplatePtr record = *matcher_->makeTemplate(image_);
    const ProbePtr probe = *matcher_->extractProbe(image_);
    const auto identifyWithKey = [&](const Bytes& key) {
        EXPECT_OK(palRegWriteBinary(R"(SOFTWARE\Kestrune\M3)", "KeySource", key));
        return m3AdapterSetup()->identify(*probe, {&record, 1}, SearchMode::BestMatch);
    };
    EXPECT_STATUS(KSR_STATUS_COMPARISON_FAILED, identifyWithKey(Bytes(16, 1)));
    EXPECT_OK(identifyWithKey(Bytes(15, 1)));
}

}  // namespace
}  // namespace ksr::m3
