// The context: its set-up, the stream that feeds it, and its life.
#include <gmock/gmock.h>

#include "ksr/image.h"
#include "pal/settings.h"
#include "sim/fingers/random.h"
#include "tests/imager/fixtures.h"

namespace ksr::test {
namespace {

using enum IrContextEvent::Code;

constexpr size_t kLineSize = 272;

class Context : public testing::Test {
protected:
    // process() has to report a complete image before getImage() hands it over.
    static ImagePtr finish(ReconstructionContext& context) {
        EXPECT_STATUS(KSR_STATUS_IMAGE_COMPLETE, context.process());
        return *context.getImage();
    }

    const SwipeRig rig{58};
    // Made by the sensor of rig, so rig must be declared first. Tests may alter it, as each gets a
    // fixture of its own.
    Bytes stream = rig.sensor.swipe(fingerPicture());
};

TEST_F(Context, GoesFromLinesToAnImageAndTellsOfEachStep) {
    std::vector<IrContextEvent::Code> events;
    size_t lines = 0;
    ImagerCreateParams params = rig.params();
    // Starts out as unusable, so the quality of 0 checked later shows that the context has written
    // to this very object.
    const ImagePtr reused = params.image = *ksrImageObjectCreate(86016, KSR_IMAGE_QUALITY_UNUSABLE);
    params.onEvent = [&](const IrContextEvent& event) {
        if (event.code != kLineDecoded) events.push_back(event.code);
        if (event.code != kLineDecoded) return PAL_STATUS_SUCCESS;
        // Bytes 2 and 3 of a line are its counter, which must run from 0 without gaps.
        EXPECT_EQ(loadU16(event.data, 2), lines++);
        return PAL_STATUS_WRITE_FAILED;  // a debug file that fails must not spoil the capture
    };

    auto context = *irContextCreate(params);
    EXPECT_GT(context->baselineVariance(), 0u);
    // Empty data is only accepted together with the flag that ends the stream.
    EXPECT_STATUS(PAL_STATUS_INVALID_PARAMETER, context->addData({}, false));
    EXPECT_FALSE(*context->addData(stream, false));
    EXPECT_STATUS(PAL_STATUS_SUCCESS, context->process());
    // There is no image until the stream has ended and process() has completed it.
    EXPECT_STATUS(PAL_STATUS_FAILED, context->getImage());
    EXPECT_TRUE(*context->addData({}, true));
    EXPECT_EQ(finish(*context), reused);
    EXPECT_EQ(reused->quality, 0u);
    EXPECT_EQ(context->swipeDirection(), IrDirection::kMainRowFirst);
    // The image is handed over only once.
    EXPECT_STATUS(PAL_STATUS_FAILED, context->getImage());
    // The last event comes from the destructor, so the context has to go before the events are
    // compared.
    context.reset();

    EXPECT_EQ(lines, stream.size() / kLineSize);
    EXPECT_THAT(events, testing::ElementsAre(kCreated, kSwipeEnded, kSwipeClosed, kDestroyed));
}

TEST_F(Context, RefusesASetUpThatCannotWork) {
    const auto statusWith = [&](auto change) {
        ImagerCreateParams params = rig.params();
        change(params);
        return irContextCreate(params).status();
    };
    // The length counts the word, so length - 4 bytes of filling follow it. A length of 24 is too
    // short, and with 28 the word 2 << 9 is refused while a later test gets by with 1 << 9.
    const auto tracking = [](uint16_t length, uint32_t word) {
        return [=](ImagerCreateParams& p) {
            p.capture.getPrintParams = ByteWriter().u32(0).u16(45).u16(length).u32(word).fill(length - 4u).take();
        };
    };
    EXPECT_EQ(statusWith([](auto& p) { p.flexId = 15; }), PAL_STATUS_NULL_ARGUMENT);
    EXPECT_EQ(statusWith([](auto& p) { p.registers = {}; }), PAL_STATUS_NULL_ARGUMENT);
    EXPECT_EQ(statusWith([](auto& p) { p.flexId = 98; }), PAL_STATUS_INVALID_PARAMETER);
    EXPECT_EQ(statusWith([](auto& p) { p.image = *ksrImageObjectCreate(35623); }), PAL_STATUS_SIZE_MISMATCH);
    // Unlike a failure on a decoded line, one reported for the first event stops the creation, and
    // its status is passed on.
    EXPECT_EQ(statusWith([](auto& p) { p.onEvent = [](auto&) { return PAL_STATUS_TIMEOUT; }; }), PAL_STATUS_TIMEOUT);
    EXPECT_EQ(statusWith(tracking(24, 0)), PAL_STATUS_FAILED);
    EXPECT_EQ(statusWith(tracking(28, 2 << 9)), PAL_STATUS_FAILED);

    const SwipeRig twin(59);
    ImagerCreateParams recorded = twin.params();
    recorded.flexId = 91;
    EXPECT_OK(irContextCreate(recorded));
    // The same set-up that was just accepted as a replay is refused for a live capture.
    recorded.replay = false;
    EXPECT_STATUS(PAL_STATUS_NULL_ARGUMENT, irContextCreate(recorded));
}

TEST_F(Context, FlagsAMissingShortOrImplausibleBaseline) {
    const auto qualityWith = [&](Bytes derived) {
        ImagerCreateParams params = rig.params();
        params.replay = false;
        params.baselines.derived = {ScsDataBlock::Kind::kUsable, static_cast<uint32_t>(derived.size()), 1, derived};
        return rig.reconstruct(params, stream)->quality;
    };
    EXPECT_EQ(qualityWith(Bytes(4000, 128)), 0u);
    // No baseline, one that is a byte short of a 272-byte line, and a full line with an
    // implausible level. The image is still delivered and only its quality tells.
    for (const Bytes& bad : {Bytes{}, Bytes(271, 128), Bytes(272, 50)}) {
        EXPECT_EQ(qualityWith(bad), KSR_IMAGE_QUALITY_NO_BASELINE);
    }
}

TEST_F(Context, ObeysTheSettings) {
    EXPECT_EQ(idsImagerSelect(58)->imageSize, 86016u);
    EXPECT_STATUS(PAL_STATUS_NOT_SUPPORTED, idsImagerSelect(15));
    // This stops idsImagerSelect even for a sensor that it accepted before. Contexts created
    // directly further down still work.
    ASSERT_OK(palRegWriteDword(kImagerKey, "IRType", 2));
    EXPECT_STATUS(PAL_STATUS_NOT_SUPPORTED, idsImagerSelect(58));

    // A setting of 0x20000 sizes the context's own image, while the size offered to callers stays
    // at 86016. A setting of 1000 is too small and both become 68608.
    for (const auto& [setting, offered, own] : {std::tuple{0x20000u, 86016u, 0x20000u}, {1000u, 68608u, 68608u}}) {
        ASSERT_OK(palRegWriteDword(kImagerKey, "ReconstructImageSize", setting));
        EXPECT_EQ(irDliRTImagerInit().imageSize, offered);
        const auto context = *irContextCreate(rig.params());
        // Lets getImage() deliver without any stream, as only the size matters here.
        context->markReady();
        EXPECT_EQ((*context->getImage())->pixels.size(), own);
    }

    ASSERT_OK(palRegWriteDword(kSwipeKey, "SwipeDirection", 1));
    ImagerCreateParams live = rig.params();
    live.replay = false;
    // A low likeness is the pass: the setting has to change how the picture comes out.
    EXPECT_LT(sim::fidelity(fingerPicture(), pictureOf(*rig.reconstruct(live, stream))), 0.3);
}

TEST_F(Context, GivesTheSamePixelsWhereverTheStreamIsCut) {
    const Bytes expected = rig.reconstruct(rig.params(), stream)->pixels;
    // Six stray bytes go before three of the lines, and the decoder has to find the next line
    // again. Going from the last place to the first keeps the earlier offsets valid.
    for (const size_t line : {300, 100, 0}) stream.insert(stream.begin() + line * kLineSize, {7, 1, 9, 0xFE, 1, 3});

    sim::Random random(5);
    for (const uint32_t longest : {1u, 7u, 300u, 5000u}) {
        const auto context = *irContextCreate(rig.params());
        for (ByteReader rest(stream); !rest.atEnd();) {
            // The chunk is gone after this round, so the context must keep whatever part of a line
            // it has not finished. With a longest chunk of 1 every line arrives byte by byte.
            const Bytes chunk = copyOf(rest.bytes(std::min<size_t>(1 + random.below(longest), rest.remaining())));
            ASSERT_OK(context->addData(chunk, rest.atEnd()));
        }
        EXPECT_EQ(finish(*context)->pixels, expected) << longest;
    }
}

TEST_F(Context, TakesShortLinesAmongFullOnes) {
    const Bytes coarse = sim::SwipeSensor(58, 4).swipe(fingerPicture());
    ByteWriter mixed;
    for (size_t i = 0; i < stream.size() / kLineSize; ++i) {
        // Both streams show the same swipe, so line i is the same moment in 272 or in 144 bytes.
        // Every third line is a full one.
        mixed.bytes(i % 3 == 0 ? slice(stream, i * kLineSize, kLineSize) : slice(coarse, i * 144, 144));
    }
    ImagerCreateParams params = rig.params();
    params.imagerParams = {1, 0};
    EXPECT_EQ(rig.reconstruct(params, mixed.take())->pixels, rig.reconstruct(rig.params(), stream)->pixels);
}

TEST_F(Context, PutsTheStoredPartOfASwipeBeforeTheStreamedPart) {
    constexpr size_t kStoredLines = 250;
    const SwipeRig coarse(58, 4);
    const Bytes lines = coarse.sensor.swipe(fingerPicture());
    ImagerCreateParams params = paramsWith(coarse, {IrOption::kKeepStillLines});
    const ImagePtr expected = rig.reconstruct(params, lines);

    std::vector<uint16_t> counters;
    params.onEvent = [&](const IrContextEvent& event) {
        if (event.code != kBufferDecoded) return PAL_STATUS_SUCCESS;
        // The stored lines are reported together, each brought to the full 272 bytes, so the last
        // counter sits in the last 272.
        counters = {loadU16(event.data, 2), loadU16(event.data.last(kLineSize), 2)};
        return PAL_STATUS_SUCCESS;
    };
    const auto context = *irContextCreate(params);
    ASSERT_OK(context->addData(ByteView(lines).subspan(kStoredLines * 144), true));
    ASSERT_OK(context->addDataEx(ByteView(lines).first(kStoredLines * 144 + 8), true));
    EXPECT_EQ(finish(*context)->pixels, expected->pixels);
    EXPECT_THAT(counters, testing::ElementsAre(0, kStoredLines - 1));
}

TEST_F(Context, UsesTheMotionThatTheSensorSends) {
    for (size_t line = 0; line < stream.size(); line += kLineSize) {
        storeBytes(stream, line + 248, Bytes{250, 16, 0, 10, 5, 0});  // "half speed, main row first"
    }
    ImagerCreateParams params = rig.params();
    params.capture.getPrintParams = ByteWriter().u32(0).u16(45).u16(28).u32(1 << 9).fill(24).take();
    const ImagePtr image = rig.reconstruct(params, stream);
    EXPECT_EQ(image->swipeSpeed, 75u);
    // At half speed two lines make one row of the image.
    EXPECT_NEAR(image->rows, stream.size() / kLineSize / 2, 10);
}

TEST_F(Context, EndsTheSwipeWhenTheFingerHasLeftButNotWhileItRests) {
    const auto endsWith = [&](const sim::Motion& motion) {
        return *(*irContextCreate(rig.params()))->addData(rig.sensor.swipe(fingerPicture(), motion), false);
    };
    // The limit lies between 1300 and 1360 lines without a finger. A rest of 3000 lines in the
    // middle of the swipe is longer, yet must not end it.
    EXPECT_FALSE(endsWith({.linesAfter = 1300}));
    EXPECT_TRUE(endsWith({.linesAfter = 1360}));
    EXPECT_FALSE(endsWith({.stops = {{200, 3000}}}));
}

TEST_F(Context, SurvivesLostLines) {
    ByteWriter lossy;
    for (size_t i = 0; i < stream.size() / kLineSize; ++i) {
        // Drops three lines in a row out of every 60.
        if (i % 60 >= 3) lossy.bytes(slice(stream, i * kLineSize, kLineSize));
    }
    EXPECT_GT(sim::bandFidelity(fingerPicture(), pictureOf(*rig.reconstruct(rig.params(), lossy.take()))), 0.6);
}

TEST_F(Context, FlagsNoiseAndTruncatedStreams) {
    // 271 is a byte short of one line, and 3000 is 11 lines and 8 bytes.
    for (const size_t size : {0, 1, 271, 3000, 20'000, 50'001}) {
        EXPECT_NE(rig.reconstruct(rig.params(), slice(stream, 0, size))->quality, 0u) << size;
    }

    sim::Random random(9);
    for (const uint32_t lineSize : {1, 8, 9, 144, 272, 321, 1000}) {
        Bytes noise(600 * lineSize);
        for (size_t i = 0; i < noise.size(); ++i) {
            // Each line of noise begins with 1 and 0xFE, so that it gets past the search for line
            // starts and reaches the later stages. With a line size of 1 every byte is 1.
            noise[i] = static_cast<uint8_t>(i % lineSize == 0 ? 1 : i % lineSize == 1 ? 0xFE : random.next());
        }
        for (auto params : {rig.params(), paramsWith(rig, {IrOption::kKeepStillLines})}) {
            params.capture.lineSize = lineSize;
            EXPECT_FALSE(ksrImageObjectIsUsable(*rig.reconstruct(params, noise), false)) << lineSize;
        }
    }

    for (const uint32_t lineSize : {0, 1001}) {
        ImagerCreateParams params = rig.params();
        params.capture.lineSize = lineSize;
        // The context is created all the same, and the bad line size is only reported when data
        // arrives. The noise above shows that 1 and 1000 are still accepted.
        EXPECT_STATUS(PAL_STATUS_INVALID_PARAMETER, (*irContextCreate(params))->addData(stream, true));
    }
}

}  // namespace
}  // namespace ksr::test
