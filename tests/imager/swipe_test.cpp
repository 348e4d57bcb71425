// Whole swipes of a synthetic finger: the picture, the speed and the flags.
#include "ksr/image.h"
#include "sim/swipe/line.h"
#include "tests/imager/fixtures.h"

namespace ksr::test {
namespace {

using enum IrOption;
using sim::Motion;
using sim::SwipeDirection;

struct Sensor {
    uint32_t flexId;
    uint32_t bitDepth;
};

// The stream of a sensor that sends each line twice, numbered on.
Bytes eachLineTwice(ByteView stream, size_t lineSize) {
    Bytes twice;
    size_t number = 0;
    for (size_t at = 0; at + lineSize <= stream.size(); at += lineSize) {
        for (int copy = 0; copy < 2; ++copy) {
            const size_t start = twice.size();
            twice.insert(twice.end(), stream.begin() + static_cast<ptrdiff_t>(at),
                         stream.begin() + static_cast<ptrdiff_t>(at + lineSize));
            sim::numberLine(ByteSpan(twice).subspan(start, lineSize), number++);
        }
    }
    return twice;
}

class EachDirection : public testing::TestWithParam<std::tuple<Sensor, SwipeDirection>> {
protected:
    const SwipeRig rig{std::get<0>(GetParam()).flexId, std::get<0>(GetParam()).bitDepth};
    const SwipeDirection direction = std::get<1>(GetParam());
};

INSTANTIATE_TEST_SUITE_P(Swipe, EachDirection,
                         testing::Combine(testing::Values(Sensor{14, 8}, Sensor{58, 4}, Sensor{128, 4}),
                                          testing::Values(SwipeDirection::kMainRowFirst,
                                                          SwipeDirection::kAuxiliaryRowFirst)));

TEST_P(EachDirection, SteadySwipeGivesThePictureUprightAndItsSpeed) {
    const Bytes stream = rig.sensor.swipe(fingerPicture(), {.direction = direction});
    const ImagePtr image = rig.reconstruct(rig.params(), stream);
    EXPECT_EQ(image->quality, 0u);
    EXPECT_EQ(image->columns, 200u);
    EXPECT_EQ(image->dataSize, image->rows * 200);
    EXPECT_EQ(image->verticalResolution, 508u);
    EXPECT_GT(sim::fidelity(fingerPicture(), pictureOf(*image)), 0.75);
    EXPECT_TRUE(std::ranges::all_of(image->picture(), [](uint8_t grey) { return grey % 16 == 0; }));

    // The speed is 400 * 1000 / (d * t + 1), with d the mean delay in accepted lines and t the line time. The skin
    // takes 8 lines from one row to the other, or 16 when the sensor sends each line twice, but the second copy is
    // refused, so d stays 8: at 100 us a line, 400,000 / 801.
    struct Case {
        ByteView stream;
        uint32_t lineTime;
        uint16_t speed;
    };
    const Bytes twice = eachLineTwice(stream, rig.sensor.lineSize());
    for (const Case& c : {Case{stream, 100, 499}, Case{twice, 100, 499}, Case{stream, 333, 150}}) {
        ImagerCreateParams params = rig.params();
        params.capture.lineTime = c.lineTime;
        EXPECT_EQ(rig.reconstruct(params, c.stream)->swipeSpeed, c.speed)
            << c.lineTime << (c.stream.size() == twice.size() ? " twice" : "");
    }
}

TEST_P(EachDirection, FollowsASpeedThatDoubles) {
    const ImagePtr image = rig.swipe(fingerPicture(), {.speeds = {0.7F, 1.4F}, .direction = direction});
    EXPECT_EQ(image->quality, 0u);
    EXPECT_GT(sim::bandFidelity(fingerPicture(), pictureOf(*image)), 0.8);
}

// With every line kept, a drift of three eighths is a shift of exactly 3, so moving the rows restores the picture.
TEST_P(EachDirection, UndoesADrift) {
    const float drift = direction == SwipeDirection::kMainRowFirst ? 0.375F : -0.375F;
    const Bytes stream = rig.sensor.swipe(fingerPicture(), {.direction = direction, .drift = drift});
    const sim::Picture moved = pictureOf(*rig.reconstruct(paramsWith(rig, {kKeepStillLines, kRotate}), stream));
    EXPECT_GT(sim::fidelity(fingerPicture(), moved), 0.65);

    // Turning takes the ends of the image to the same sides, and so leaves the same corners white.
    const sim::Picture turned = pictureOf(*rig.reconstruct(paramsWith(rig, {kKeepStillLines}), stream));
    const int blankSide = drift > 0 ? 5 : 194;
    for (const sim::Picture* picture : {&moved, &turned}) {
        for (int y = 30; y < 60; ++y) ASSERT_EQ(picture->at(blankSide, y), 0xF0);
    }
}

TEST(Swipe, TheMeasureTellsAnotherFingerAndAMirrorImage) {
    const SwipeRig rig(58);
    const ImagePtr image = rig.swipe(fingerPicture());
    EXPECT_LT(sim::fidelity(sim::Finger(8).impression(1), pictureOf(*image)), 0.3);
    ksrImageFlipHorizontal(*image);
    EXPECT_LT(sim::fidelity(fingerPicture(), pictureOf(*image)), 0.3);
}

TEST(Swipe, EverySensorModelGivesThePicture) {
    for (const FlexParamRecord& flex : irFlexParamsAll()) {
        SCOPED_TRACE(flex.flexId);
        const SwipeRig rig(flex.flexId);
        // An auxiliary row that reaches beyond the main one cannot be matched well enough to tell the speed.
        const bool overhangs = flex.referenceOffset + flex.extraCount() > flex.pixelCount();
        const auto params =
            overhangs ? paramsWith(rig, {kKeepStillLines, kNominalDelays}) : paramsWith(rig, {kKeepStillLines});
        const ImagePtr image = rig.reconstruct(
            params,
            rig.sensor.swipe(fingerPicture(),
                             {.direction = SwipeDirection::kAuxiliaryRowFirst, .linesBefore = 0, .linesAfter = 0}));
        EXPECT_EQ(image->columns, flex.pixelCount());
        EXPECT_TRUE(ksrImageObjectIsUsable(*image, false));

        // A coarse sensor's image is shortened by a third.
        sim::Picture expected = fingerPicture();
        if (flex.rowPitch == 70) {
            expected = sim::Picture(expected.width, expected.height * 2 / 3);
            for (int y = 0; y < expected.height; ++y) {
                for (int x = 0; x < expected.width; ++x) expected.at(x, y) = fingerPicture().at(x, y * 3 / 2);
            }
        }
        EXPECT_GT(sim::fidelity(expected, pictureOf(*image)), 0.7);
    }
}

TEST(Swipe, EachOptionStillGivesThePicture) {
    const SwipeRig rig(58);
    const Bytes stream = rig.sensor.swipe(fingerPicture(), {.speeds = {1.2F}});
    const auto check = [&](std::initializer_list<IrOption> toggled) {
        SCOPED_TRACE(static_cast<uint32_t>(*toggled.begin()));
        const ImagePtr image = rig.reconstruct(paramsWith(rig, toggled), stream);
        EXPECT_TRUE(ksrImageObjectIsUsable(*image, false));
        EXPECT_GT(sim::bandFidelity(fingerPicture(), pictureOf(*image)), 0.75);
    };
    check({kDeferredSearch, kStoreEveryLine, kTrimStart});
    check({kFourBitLines, kPackedRows, kRepairDarkColumns});
    check({kLineAnalog, kImageAnalog, kEarlyInterpolation});
    check({kRowContrast, kColumnContrast, kNoStartSearch, kSmoothLines});
}

// The search takes the baseline off each line, and post-processing off the whole image; the rows must not keep the
// line's as well. An even grey seen through elements of uneven levels then comes out even, also in the columns that
// the search looks at. Only the baseline and the orientation touch the greys here.
TEST(Swipe, TakesTheBaselineOffOnce) {
    const SwipeRig rig(58);
    const sim::SwipeSensor patterned(58, 8, 0, 24);
    ImagerCreateParams params = paramsWith(rig, {kImageAnalog, kFourBitLines, kPackedRows, kRowContrast,
                                                 kColumnContrast, kKeepStillLines, kNominalDelays});
    params.baselines.lines = {.elementCount = 20,
                              .elementSize = static_cast<uint32_t>(patterned.lineSize()),
                              .data = patterned.bareLines(20, 7)};
    sim::Picture even(256, 384);
    std::ranges::fill(even.pixels, 128);
    const ImagePtr image = rig.reconstruct(params, patterned.swipe(even));
    const sim::Picture picture = pictureOf(*image);
    ASSERT_GT(picture.height, 300);

    // The noise of a line is at most 3 greys, and that of the baseline less.
    for (int x = 0; x < picture.width; ++x) {
        int sum = 0;
        for (int y = 0; y < picture.height; ++y) sum += picture.at(x, y);
        ASSERT_NEAR(sum / picture.height, 255 - 128, 3) << "column " << x;
    }
}

TEST(Swipe, APackedImageHoldsTheSamePixels) {
    const SwipeRig rig(128, 4);
    const Bytes stream = rig.sensor.swipe(fingerPicture());
    const ImagePtr plain = rig.reconstruct(rig.params(), stream);
    const ImagePtr packed = rig.reconstruct(paramsWith(rig, {kPackedImage}), stream);
    ASSERT_EQ(packed->columns, 100u);
    ASSERT_EQ(packed->rows, plain->rows);
    for (size_t i = 0; i < packed->dataSize; ++i) {
        ASSERT_EQ(packed->pixels[i], plain->pixels[2 * i] | plain->pixels[2 * i + 1] >> 4);
    }
}

TEST(Swipe, EachFaultRaisesItsFlag) {
    struct Case {
        Motion motion;
        int rows;
        uint32_t flags;
    };
    const Case cases[] = {
        {{.speeds = {2.4F}}, 384, KSR_IMAGE_QUALITY_TOO_FAST},
        {{.speeds = {0.06F}}, 384, KSR_IMAGE_QUALITY_TOO_SLOW},
        {{.drift = -0.5F}, 384, KSR_IMAGE_QUALITY_SKEWED},
        {{.drift = 0.8F}, 384, KSR_IMAGE_QUALITY_SKEWED | KSR_IMAGE_QUALITY_UNUSABLE},
        {{}, 180, KSR_IMAGE_QUALITY_TOO_SHORT},
        {{}, 40, KSR_IMAGE_QUALITY_UNUSABLE | KSR_IMAGE_QUALITY_DISCARD},
        {{.stops = {{150, 500}}}, 384, 0},  // the lines of a resting finger are refused
    };
    const SwipeRig rig(58);
    for (const Case& c : cases) {
        EXPECT_EQ(rig.swipe(sim::centreWindow(fingerPicture(), 256, c.rows), c.motion)->quality, c.flags) << &c - cases;
    }
}

TEST(Swipe, AFingerAtOneSideLeavesAMarginAtTheOther) {
    sim::Picture picture = fingerPicture();
    for (int y = 0; y < picture.height; ++y) std::fill_n(&picture.at(0, y), 28 + 55, 255);
    for (const auto direction : {SwipeDirection::kMainRowFirst, SwipeDirection::kAuxiliaryRowFirst}) {
        const uint32_t quality = SwipeRig(128, 4).swipe(picture, {.direction = direction})->quality;
        EXPECT_EQ(quality, KSR_IMAGE_QUALITY_LEFT_MARGIN | KSR_IMAGE_QUALITY_OFF_CENTRE);
    }
}

// Refused lines do not count in the speed, so with the usual options a slow finger reads as faster than it is. Where
// every line is kept, the speed is the finger's own.
TEST(Swipe, ReportsTheSpeedOfASlowFingerWhenEveryLineIsKept) {
    const SwipeRig rig(58);
    for (const float speed : {0.5F, 2.0F}) {
        const Bytes stream = rig.sensor.swipe(fingerPicture(), {.speeds = {speed}});
        EXPECT_NEAR(rig.reconstruct(paramsWith(rig, {kKeepStillLines}), stream)->swipeSpeed, 150 * speed, 15 * speed);
    }
}

TEST(Swipe, AnOverlongOneKeepsTheFingertip) {
    sim::Picture endless(256, 6 * 384);
    const sim::Picture joint = sim::Finger(8).impression(1);
    for (int y = 0; y < endless.height; ++y) {
        for (int x = 0; x < 256; ++x) endless.at(x, y) = (y < 384 ? fingerPicture() : joint).at(x, y % 384);
    }
    const SwipeRig rig(58);
    const ImagePtr image = rig.reconstruct(paramsWith(rig, {kKeepStillLines}), rig.sensor.swipe(endless));
    EXPECT_EQ(image->rows, 403u);
    EXPECT_GT(sim::fidelity(fingerPicture(), pictureOf(*image)), 0.8);
}

}  // namespace
}  // namespace ksr::test
