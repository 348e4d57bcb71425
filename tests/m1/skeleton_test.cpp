// The stages from the binary picture to the minutiae, on drawings.
#include <gtest/gtest.h>

#include "mss/matchers/ksrm1/extract/bridging.h"
#include "mss/matchers/ksrm1/extract/cleaning.h"
#include "mss/matchers/ksrm1/extract/skeleton.h"
#include "mss/matchers/ksrm1/extract/thinning.h"
#include "mss/matchers/ksrm1/extract/validation.h"

namespace ksr::m1 {
namespace {

constexpr int kSide = 120;
const Image kAllFinger(kSide, kSide, 1);

Image drawing(const std::vector<Path>& lines) {
    Image image(kSide, kSide, kWhite);
    for (const Path& corners : lines) {
        for (size_t i = 1; i < corners.size(); ++i)
            walkLine(corners[i - 1], corners[i], [&](Point at) { image[at] = kRidge; });
        image[corners.back()] = kRidge;
    }
    return image;
}

int countOf(int wanted, const Image& skeleton) {
    int count = 0;
    forEachRidgePixel(skeleton, kAllFinger, 1, [&](Point, int crossings) { count += crossings == wanted; });
    return count;
}

TEST(Skeleton, ThinningLeavesTheMiddleOfARidge) {
    const Image thick = drawing({{{10, 49}, {100, 49}}, {{10, 50}, {100, 50}}, {{10, 51}, {100, 51}}});
    const Image thin = m1Thin(thick, 12);
    for (int x = 13; x <= 97; ++x) EXPECT_EQ(ridgeNeighbours(thin, {x, 50}), kWest | kEast) << x;
    EXPECT_EQ(countOf(kLineEnd, thin), 2);
    EXPECT_EQ(m1Thin(thin, 12), thin);
}

TEST(Skeleton, OnlyEndingsThatFaceEachOtherAcrossAShortClearGapAreJoined) {
    const Path left{{0, 50}, {50, 50}};
    Image gap = drawing({left, {{65, 50}, {119, 50}}});
    m1BridgeRidgeGaps(gap, kAllFinger);
    EXPECT_EQ(gap, drawing({{{0, 50}, {119, 50}}}));

    for (const Image& apart :
         {drawing({left, {{66, 50}, {119, 50}}}), drawing({left, {{60, 50}, {60, 119}}}),
          drawing({left, {{60, 50}, {63, 50}}}), drawing({left, {{60, 50}, {119, 50}}, {{55, 0}, {55, 119}}})}) {
        Image skeleton = apart;
        m1BridgeRidgeGaps(skeleton, kAllFinger);
        EXPECT_EQ(skeleton, apart);
    }
}

TEST(Skeleton, CleaningRemovesFalseForksAndKeepsTrueOnes) {
    const Path ridge{{0, 50}, {119, 50}};
    const Path below{{0, 58}, {119, 58}};
    const struct {
        const char* shape;
        std::vector<Path> lines;
        int forksBefore;
        int forksAfter;
    } cases[] = {
        {"pore",
         {{{0, 50}, {50, 50}, {54, 46}, {60, 46}, {64, 50}, {119, 50}}, {{50, 50}, {53, 53}, {61, 53}, {64, 50}}},
         2,
         0},
        {"slanted bridge", {ridge, below, {{50, 50}, {58, 58}}}, 2, 0},
        {"upright bridge", {ridge, below, {{50, 50}, {50, 58}}}, 2, 2},
        {"waist",
         {{{0, 42}, {55, 47}, {58, 50}, {61, 50}, {64, 47}, {119, 42}},
          {{0, 58}, {55, 53}, {58, 50}},
          {{61, 50}, {64, 53}, {119, 58}}},
         2,
         0},
        {"triangle",
         {{{0, 50}, {50, 50}, {57, 43}, {100, 0}}, {{50, 50}, {57, 57}, {119, 119}}, {{56, 44}, {56, 56}}},
         3,
         1},
        {"true fork", {ridge, {{50, 50}, {58, 58}, {119, 58}}}, 1, 1},
    };
    for (const auto& [shape, lines, forksBefore, forksAfter] : cases) {
        Image skeleton = drawing(lines);
        EXPECT_EQ(countOf(kFork, skeleton), forksBefore) << shape;
        m1CleanSkeleton(skeleton, kAllFinger);
        EXPECT_EQ(countOf(kFork, skeleton), forksAfter) << shape;
    }
}

TEST(Minutiae, PointAlongTheirRidgeOrBetweenTheirProngs) {
    const Image lines = drawing(
        {{{30, 0}, {30, 40}}, {{119, 80}, {70, 80}, {31, 119}}, {{70, 80}, {50, 60}, {0, 60}}, {{80, 20}, {95, 20}}});
    Image skeleton = lines;
    const std::vector<Detection> found = m1DetectMinutiae(skeleton, Image(kSide, kSide, 7), kAllFinger);
    EXPECT_EQ(skeleton, lines);
    EXPECT_EQ(found.size(), 4u);  // the short line's two ends have no direction

    const std::vector<Minutia> expected{{{30, 40}, 180, 0, MinutiaType::Ending},
                                        {{70, 80}, 120, 0, MinutiaType::Bifurcation}};
    EXPECT_EQ(m1ValidateMinutiae(found, lines, kAllFinger, {}), expected);
}

TEST(Minutiae, ValidationDropsCrowdsFacingPairsAndThoseAtAnEdge) {
    const auto ending = [](int x, int y, int direction = 0) { return Detection{{{x, y}, direction}}; };
    const auto fork = [](int x, int direction) { return Detection{{{x, 50}, direction, 0, MinutiaType::Bifurcation}}; };
    std::vector<Detection> six;
    for (int i = 0; i < 6; ++i) six.push_back(ending(50 + 2 * i, 50));
    std::vector<Detection> withInvalidSeventh = six;
    withInvalidSeventh.push_back({{{55, 52}}, false});
    Image mask = kAllFinger;
    mask[{100, 100}] = 0;

    const std::pair<std::vector<Detection>, size_t> cases[] = {
        {six, 6},
        {withInvalidSeventh, 0},
        {{ending(50, 50), fork(51, 138)}, 0},
        {{ending(50, 50), fork(51, 139)}, 2},
        {{fork(50, 230), fork(54, 110)}, 0},
        {{ending(50, 50), ending(52, 50, 120)}, 2},
        {{ending(9, 50), ending(110, 50), ending(90, 90)}, 0},
        {{ending(10, 50), ending(109, 50), ending(89, 90)}, 3},
    };
    for (size_t i = 0; const auto& [found, kept] : cases) {
        EXPECT_EQ(m1ValidateMinutiae(found, mask, mask, {.facingPairs = true}).size(), kept) << i;
        ++i;
    }
}

TEST(Minutiae, TheTextureTestWantsRidgesAlongTheMinutia) {
    Image stripes(kSide, kSide);
    forEachPoint(stripes, 0, [&](Point at) { stripes[at] = at.y / 4 % 2 == 0 ? 90 : 160; });
    const std::vector<Detection> found{{{{40, 40}, 0}}, {{{80, 80}, 60}}};
    EXPECT_EQ(m1ValidateMinutiae(found, stripes, kAllFinger, {.texture = true}), std::vector<Minutia>{found[0]});
}

}  // namespace
}  // namespace ksr::m1
