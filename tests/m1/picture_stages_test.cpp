// The stages that work on greys, against their definitions written out the slow way.
#include <gtest/gtest.h>

#include <numbers>
#include <numeric>

#include "mss/matchers/ksrm1/extract/block_orientation.h"
#include "mss/matchers/ksrm1/extract/directional_smoothing.h"
#include "mss/matchers/ksrm1/extract/filters.h"
#include "mss/matchers/ksrm1/extract/foreground.h"
#include "mss/matchers/ksrm1/extract/kernels.h"
#include "mss/matchers/ksrm1/extract/repair.h"
#include "mss/matchers/ksrm1/extract/singular_points.h"
#include "sim/fingers/random.h"

namespace ksr::m1 {
namespace {

constexpr double kStep = std::numbers::pi / kHalfTurn;

template <class Grey>
Image draw(int width, int height, Grey grey) {
    Image image(width, height);
    forEachPoint(image, 0, [&](Point at) { image[at] = static_cast<uint8_t>(grey(at)); });
    return image;
}

Image noise(int width, int height) {
    return draw(width, height, [random = sim::Random(1)](Point) mutable { return random.below(256); });
}

Image slowMean(const Image& image, int radius) {
    return draw(image.width(), image.height(), [&](Point at) {
        std::vector<int> window;
        forEachInWindow(image, at, radius, [&](Point near) { window.push_back(image[near]); });
        return std::accumulate(window.begin(), window.end(), 0) / std::ssize(window);
    });
}

TEST(Filters, MeansAreExactUpToTheBorder) {
    for (const Image& image : {noise(37, 21), Image(49, 16, 255)}) {
        EXPECT_EQ(m1Mean3x3(image), slowMean(image, 1));
        for (const int radius : {0, 3, 16, 128}) EXPECT_EQ(m1BoxMean(image, radius), slowMean(image, radius)) << radius;
    }
}

TEST(Orientation, FollowsStraightRidgesAtEveryAngle) {
    for (int code = 0; code < kHalfTurn; code += 5) {
        const Image ridges = draw(64, 64, [&](Point at) {
            const double across = at.y * std::cos(code * kStep) - at.x * std::sin(code * kStep);
            return 128 + 120 * std::sin(across * 2 * std::numbers::pi / 9);
        });
        const OrientationField pixels = m1PixelOrientation(ridges, 12, 19);
        const Point centre{32, 32};
        EXPECT_LE(orientationGap(pixels.orientation[centre], code), 3) << code;
        EXPECT_LT(pixels.uncertainty[centre], 40) << code;
        EXPECT_LE(orientationGap(m1PixelOrientationOnly(ridges, 12, true)[centre], code), 3) << code;
        EXPECT_LE(orientationGap(m1FilterBlockOrientation(m1BlockOrientation(ridges, 17), 207)[{1, 1}], code), 3)
            << code;
    }
}

TEST(Orientation, AUniformPictureHasNone) {
    const OrientationField field = m1PixelOrientation(Image(20, 20, 90), 12, 19);
    EXPECT_EQ(field.orientation, Image(20, 20, kFlat));
    EXPECT_EQ(field.uncertainty, Image(20, 20, 255));
}

TEST(SingularPoints, ACoreAndADeltaAreFoundWhereTheFlowTurns) {
    const Point core{90, 70};
    const Point delta{170, 180};
    const auto flowAt = [&](Point at) {
        const auto bearing = [at](Point from) { return std::atan2(at.y - from.y + 0.5, at.x - from.x + 0.5); };
        return asOrientation(static_cast<int>(std::lround((bearing(core) - bearing(delta)) / 2 / kStep)));
    };
    const Image map = draw(16, 16, [&](Point block) { return flowAt({block.x * 16 + 8, block.y * 16 + 8}); });

    const M1SingularPointList points = m1RefineSingularPoints(draw(256, 256, flowAt), m1FindSingularCandidates(map));
    ASSERT_EQ(points.size(), 2u);
    EXPECT_EQ(points[0].type, kCore);
    EXPECT_TRUE(withinSquare(points[0].at - core, 3));
    EXPECT_LE(directionGap(points[0].direction, asDirection(-m1Direction(delta, core))), 16);
    EXPECT_EQ(points[1].type, kDelta);
    EXPECT_TRUE(withinSquare(points[1].at - delta, 3));
}

TEST(SingularPoints, TouchingCandidatesAreOneUnlessTheyDisagreeAndTheListHasAnEnd) {
    const Image flow(128, 128, 10);
    const auto pointsFrom = [&](Point other, int type) {
        return m1RefineSingularPoints(flow, {{{3, 3}, 0, kCore}, {other, 0, type}}).size();
    };
    EXPECT_EQ(pointsFrom({4, 4}, kCore), 1u);
    EXPECT_EQ(pointsFrom({5, 3}, kCore), 2u);
    EXPECT_EQ(pointsFrom({4, 4}, kDelta), 0u);

    const Image chaos = mapPixels([](int value) { return value % kHalfTurn; }, noise(128, 128));
    EXPECT_EQ(m1FindSingularCandidates(chaos).size(), kMostSingularPoints);
}

TEST(Foreground, OnlyEnclosedBackgroundIsFilled) {
    const auto finger = [](bool withHole) {
        return draw(9, 9, [=](Point at) { return !(at.y == 2 && at.x < 5) && !(withHole && at == Point{5, 3}); });
    };
    EXPECT_EQ(m1FillMaskHoles(finger(true)), finger(false));
}

TEST(Smoothing, EveryKernelIsTheAreaOfALine) {
    for (int code = 0; code < kHalfTurn; ++code) {
        constexpr double kSample = (1 + 1e-12) / 101;  // a sample on the edge of a pixel counts for the outer one
        const double sine = std::sin(code * kStep) * kSample;
        const double cosine = std::cos(code * kStep) * kSample;
        int areas[13][13] = {};
        for (int along = -555; along <= 555; ++along) {
            for (int across = -50; across <= 50; ++across) {
                ++areas[6 + std::lround(along * sine + across * cosine)]
                       [6 + std::lround(along * cosine - across * sine)];
            }
        }
        const Kernel& kernel = directionalKernel(code);
        EXPECT_EQ(kernel.centre, areas[6][6]) << code;
        for (const auto& [offset, weight] : kernel.taps) {
            EXPECT_TRUE(weight == 0 || weight == areas[6 + offset.y][6 + offset.x]) << code;
        }
    }
}

TEST(Smoothing, AlongARowIsThePlainMeanOfWhatLiesInside) {
    const Image image = noise(30, 20);
    const Image alongRows(30, 20, 0);
    const Image expected = draw(30, 20, [&](Point at) {
        const int from = std::max(at.x - 5, 0);
        const int to = std::min(at.x + 6, 30);
        return std::accumulate(image.row(at.y) + from, image.row(at.y) + to, 0) / (to - from);
    });
    EXPECT_EQ(m1DirectionalSmooth(image, alongRows), expected);
    EXPECT_EQ(m1DirectionalSmooth(image, Image(30, 20, kFlat)), slowMean(image, 1));

    const Image counts = draw(30, 20, [](Point at) { return at.y % 3; });
    const Image passes[] = {image, expected, m1DirectionalSmooth(expected, alongRows)};
    EXPECT_EQ(m1RepeatDirectionalSmooth(image, alongRows, counts),
              draw(30, 20, [&](Point at) { return passes[at.y % 3][at]; }));
}

TEST(Repair, UnclearPlacesEarnPassesButNotNearASingularPoint) {
    const Image uncertainty = draw(40, 20, [](Point at) { return at.x; });
    const Image counts = m1SmoothingRepeatCounts(uncertainty, Image(40, 20, 1), {{.at = {35, 19}}}, {});
    EXPECT_EQ(std::vector<int>(counts.row(0) + 20, counts.row(0) + 32),
              (std::vector{0, 0, 1, 1, 2, 2, 2, 3, 3, 4, 4, 4}));
    EXPECT_EQ((counts[{35, 3}]), 4);
    EXPECT_EQ((counts[{35, 4}]), 0);
}

}  // namespace
}  // namespace ksr::m1
