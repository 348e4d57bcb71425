// The whole engine, on synthetic fingers.
#include <gtest/gtest.h>

#include "mss/matchers/ksrm1/engine.h"
#include "mss/matchers/ksrm1/template_codec.h"
#include "sim/fingers/finger.h"
#include "sim/fingers/random.h"

namespace ksr::m1 {
namespace {

using sim::Finger;
using sim::Picture;

class Engine : public testing::Test {
protected:
    static constexpr int kDefaultThreshold = 45;

    Engine() {
        set(kPairTableModeId, kSmallPairTables);
        set(kThresholdId, kDefaultThreshold);
    }

    void set(int id, int value) { ASSERT_EQ(m1SetParam(id, value, state), Status::Ok); }
    Extraction extraction(Picture picture, int resolution = kResolution) const {
        return m1Extract(picture.width, picture.height, picture.pixels, resolution, state.parameters);
    }
    Bytes extract(const Picture& picture) const { return extraction(picture).bytes; }
    Comparison match(ByteView first, ByteView second) { return m1Match(first, second, state); }

    M1EngineState state;
};

TEST(Geometry, DirectionsAndLengths) {
    const std::pair<Point, int> directions[] = {{{10, 0}, 0},     {{0, 10}, 60},   {{-10, 0}, 120}, {{0, -10}, 180},
                                                {{300, 300}, 30}, {{-7, -7}, 150}, {{99, -1}, 0},   {{0, 0}, 180}};
    for (const auto& [to, direction] : directions) EXPECT_EQ(m1Direction({}, to), direction);

    // The root by bisection, which defines the lengths.
    for (int x = 0; x < 200; ++x) {
        int root = 8192;
        for (int step = 4096; step > 0; step /= 2) root += x * x + x / 3 * (x / 3) < root * root ? -step : step;
        EXPECT_EQ(m1Distance({x, x / 3}), root);
    }
    EXPECT_EQ(m1Distance({9000, 0}), 8193);
    EXPECT_EQ(m1MeanDirection(std::array{230, 236, 4}), 237);
}

TEST_F(Engine, GenuineAndImpostorScoresSeparate) {
    constexpr int kFingers = 8;
    constexpr int kImpressions = 3;
    std::vector<Bytes> templates;
    for (int seed = 0; seed < kFingers; ++seed) {
        const Finger finger(seed);
        for (int i = 0; i < kImpressions; ++i) templates.push_back(extract(finger.impression(seed * kImpressions + i)));
    }
    set(kThresholdId, 1);
    for (size_t a = 0; a < templates.size(); ++a) {
        for (size_t b = 0; b < a; ++b) {
            const int score = match(templates[a], templates[b]).score;
            if (a / kImpressions == b / kImpressions) {
                EXPECT_GT(score, 4 * kDefaultThreshold) << a << " against " << b;
            } else {
                EXPECT_LE(score, kDefaultThreshold) << a << " against " << b;
            }
        }
    }
}

TEST_F(Engine, FindsHowTheFingerWasTurnedWithinTheAllowedRange) {
    const Finger finger(3);
    const Bytes upright = extract(finger.press({}));
    const Bytes turned = extract(finger.press({.shiftX = 20, .rotation = 45}));
    const Comparison comparison = match(upright, turned);
    EXPECT_EQ(comparison.status, Status::Ok);
    EXPECT_LE(directionGap(comparison.alignment.rotation, kFullTurn - 30), 1);

    set(201, 10);
    EXPECT_EQ(match(upright, turned).status, Status::NoMatch);
}

TEST_F(Engine, ScoresOnePerfectPairAndMatchesOnlyAboveTheThreshold) {
    // One candidate of weight 13 - 1, doubled: (24 * 788 + 2361 + 500) / 1000.
    M1FeatureRecord record{.minutiae = {{{20, 20}, 10}, {{120, 20}, 70}}};
    const Bytes pair = m1WriteTemplate(record, {});
    set(kThresholdId, 20);
    EXPECT_EQ(match(pair, pair).score, 21);
    EXPECT_EQ(match(pair, pair).status, Status::Ok);
    set(kThresholdId, 21);
    EXPECT_EQ(match(pair, pair).score, 21);
    EXPECT_EQ(match(pair, pair).status, Status::NoMatch);
    set(kThresholdId, 22);
    EXPECT_EQ(match(pair, pair).score, 0);

    // Quality bytes 85 apart leave two thirds of the 24, and maps at right angles nothing but the offset.
    set(kThresholdId, 1);
    record.quality = 85;
    EXPECT_EQ(match(pair, m1WriteTemplate(record, {})).score, 15);
    record.map = Image(8, 8, 0);
    const Bytes level = m1WriteTemplate(record, {});
    record.map = Image(8, 8, kQuarterTurn);
    EXPECT_EQ(match(level, m1WriteTemplate(record, {})).score, 2);
}

TEST_F(Engine, EveryPresetTellsFingersApart) {
    const Picture pictures[] = {Finger(1).impression(1), Finger(1).impression(2), Finger(2).impression(3)};
    for (const int preset : {200, 300, 400, 500, 600, 700, 900, 1000, 1100}) {
        set(1000, preset);
        const Bytes probe = extract(pictures[0]);
        EXPECT_GT(match(probe, extract(pictures[1])).score,
                  4 * std::max(match(probe, extract(pictures[2])).score, kDefaultThreshold))
            << preset;
    }
}

TEST_F(Engine, ChecksResolutionAndSizeAndResamples) {
    EXPECT_EQ(extraction(Picture(100, 100), 49).status, Status::BadResolution);
    EXPECT_EQ(extraction(Picture(400, 400), 5001).status, Status::BadResolution);
    EXPECT_EQ(extraction(Picture(15, 100)).status, Status::BadSize);
    EXPECT_EQ(extraction(Picture(16, 2049)).status, Status::BadSize);

    Picture small = Finger(1).impression(1);
    const auto doubled = [](const Picture& picture) {
        Picture large(2 * picture.width, 2 * picture.height);
        forEachPoint(Image(large.width, large.height), 0,
                     [&](Point at) { large.at(at.x, at.y) = picture.at(at.x / 2, at.y / 2); });
        return large;
    };
    Picture large = doubled(small);
    const Extraction fine = m1Extract(large.width, large.height, large.pixels, 1000, state.parameters);
    EXPECT_EQ(fine.status, Status::Ok);
    EXPECT_EQ(fine.bytes, m1Extract(small.width, small.height, small.pixels, kResolution, state.parameters).bytes);
    EXPECT_EQ(large, doubled(small));
    EXPECT_TRUE(std::ranges::all_of(small.pixels, [](uint8_t grey) { return grey == kRidge || grey == kWhite; }));
}

TEST_F(Engine, ABlankPictureIsPoorButGivesAnEmptyTemplate) {
    const Extraction blank = extraction(Picture(64, 48, 100));
    EXPECT_EQ(blank.status, Status::PoorImage);
    EXPECT_EQ(m1ReadTemplate(blank.bytes), M1FeatureRecord{.map = Image(4, 3, kNoOrientation)});
    set(11000, 1);
    EXPECT_EQ(extraction(Picture(64, 48, 100)).uncertainty, 255);
}

TEST_F(Engine, PicturesOfNoFingerMatchNone) {
    auto noise = [random = sim::Random(1)](int width, int height) mutable {
        Picture picture(width, height);
        for (uint8_t& grey : picture.pixels) grey = static_cast<uint8_t>(random.next());
        return picture;
    };
    const Bytes finger = extract(Finger(1).impression(1));
    Picture tiled(2048, 2048);  // more minutiae, singular points and map than a template can hold
    const Picture tile = Finger(2).impression(1, 128, 256);
    forEachPoint(Image(2048, 2048), 0, [&](Point at) { tiled.at(at.x, at.y) = tile.at(at.x % 128, at.y % 256); });

    for (const Picture& picture : {Picture(256, 384, 255), Picture(256, 384, 0), noise(256, 384), noise(16, 16),
                                   noise(2048, 16), noise(2048, 2048), tiled}) {
        const Bytes bytes = extract(picture);
        EXPECT_LE(bytes.size(), kLongestTemplate);
        EXPECT_EQ(match(bytes, finger).status, Status::NoMatch) << picture.width << " x " << picture.height;
        EXPECT_EQ(match(finger, bytes).status, Status::NoMatch) << picture.width << " x " << picture.height;
    }
}

TEST_F(Engine, ADamagedTemplateIsSafeAndACutOneNeverMatches) {
    const Bytes sound = extract(Finger(1).impression(1));
    const Bytes stranger = extract(Finger(2).impression(1));
    sim::Random random(1);
    for (size_t place = 0; place < sound.size(); ++place) {
        const ByteView cut = ByteView(sound).first(place);
        EXPECT_EQ(match(sound, cut).status, Status::MalformedTemplate) << place;
        EXPECT_EQ(match(cut, sound).status, Status::MalformedTemplate) << place;

        Bytes damaged = sound;
        damaged[place] = static_cast<uint8_t>(random.next());
        match(sound, damaged);
        EXPECT_NE(match(damaged, stranger).status, Status::Ok) << place;
    }
}

TEST_F(Engine, ASearchScoresLikeAComparisonAndHoldsTheEngine) {
    const Bytes probe = extract(Finger(1).impression(1));
    const Bytes enrolled = extract(Finger(1).impression(2));
    const int score = match(probe, enrolled).score;

    ASSERT_EQ(m1SearchBegin(probe, state), Status::Ok);
    EXPECT_EQ(m1SearchNext(enrolled, state).score, score);
    EXPECT_EQ(match(probe, enrolled).status, Status::Busy);
    EXPECT_EQ(m1SetParam(kThresholdId, 1, state), Status::Busy);
    m1SearchEnd(state);
    EXPECT_EQ(match(probe, enrolled).status, Status::Ok);
}

TEST_F(Engine, MergesThreeViewsOfOneFingerOnly) {
    const Finger finger(4);
    const Bytes views[] = {extract(finger.impression(1)), extract(finger.impression(2)), extract(finger.impression(3))};
    const Bytes stranger = extract(Finger(5).impression(1));
    EXPECT_EQ(m1Generalize({views[0], stranger, views[2]}, state).status, Status::NoMatch);

    const Generalization merged = m1Generalize({views[0], views[1], views[2]}, state);
    ASSERT_EQ(merged.status, Status::Ok);
    EXPECT_EQ(m1ReadTemplate(merged.bytes)->map, m1ReadTemplate(views[merged.baseIndex])->map);
    EXPECT_TRUE(withinSquare(match(views[merged.baseIndex], merged.bytes).alignment.shift, 3));
    EXPECT_GT(match(extract(finger.impression(4)), merged.bytes).score, 4 * kDefaultThreshold);
    EXPECT_EQ(match(stranger, merged.bytes).status, Status::NoMatch);
}

}  // namespace
}  // namespace ksr::m1
