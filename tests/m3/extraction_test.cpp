/*
 * Draws ridge patterns and synthetic fingers and checks what feature extraction makes of them,
 * from vector arithmetic and rescaling up to whole feature sets. For the extraction calls a
 * picture is wrapped in an ANSI image record; the ridge normal and the raw minutiae are caught by
 * an observer that runs one extraction in its constructor. The last tests call window placement
 * and view geometry directly with hand-made minutiae, so their expected numbers can be worked out
 * on paper. Angles are whole units that wrap at 256, and positions change scale between picture,
 * working image and feature window.
 */
#include <cmath>
#include <numbers>

#include "mss/matchers/ksrqz/extract/feature_window.h"
#include "mss/matchers/ksrqz/extract/observer.h"
#include "mss/matchers/ksrqz/extract/resolution.h"
#include "tests/m3/fixture.h"

namespace ksr::m3 {
namespace {

// The cast to uint8_t does not clamp, so `grey` must return values from 0 to 255.
template <class Grey>
sim::Picture drawn(int width, int height, Grey grey) {
    sim::Picture picture(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) picture.at(x, y) = static_cast<uint8_t>(grey(x, y));
    }
    return picture;
}

double radians(int angle) { return angle * std::numbers::pi / kHalfTurn; }
// The cast wraps the difference into -128..127, so 250 and 5 are 11 apart, not 245.
int angleBetween(int a, int b) { return std::abs(static_cast<int8_t>(a - b)); }

// Straight ridges, nine pixels apart, with one minutia at (96, 96) when `twist` is 1 or -1. The image record turns
// the picture upside down, so it is drawn from the bottom.
sim::Picture ridges(int normal, int twist) {
    // `across` is the distance along the normal, and nine pixels of it make one period of the
    // cosine. The twist adds one whole period on a walk round the centre, so one ridge more leaves
    // it on one side than on the other. Row 95 has y = 0 and becomes row 191 - 95 = 96 once the
    // picture is turned over. The greys run from 28 to 228 and fit a byte.
    return drawn(192, 192, [=](int column, int row) {
        const double x = column - 96;
        const double y = 95 - row;
        const double across = x * std::cos(radians(normal)) + y * std::sin(radians(normal));
        return 128 + 100 * std::cos(across * 2 * std::numbers::pi / 9 + twist * std::atan2(y, x));
    });
}

// The members are initialised before the constructor's body runs, so the callbacks can write into
// them while the extraction is under way. What they stored stays readable even when the call ends
// with an error.
struct Seen : ExtractionObserver {
    explicit Seen(const sim::Picture& picture, uint32_t flags = 0) {
        // A copy, because the shared context is const and must not keep a pointer to this
        // short-lived observer.
        EngineContext context = testContext();
        context.params.extraction.observer = this;
        status = m3ExtractFeatures(context, ansiImageOf(picture), Format::kAnsiImage, kForMatching, flags).status();
    }

    // One cell is enough, as straight ridges have the same normal all over.
    void onOrientation(const OrientationField& field, const BlockMask&) override { normal = field.at(16, 16); }
    void onMinutiae(const Minutiae& found) override { minutiae = found; }

    Status status;
    Point normal;
    Minutiae minutiae;
};

TEST(M3Geometry, VectorsKeepTheirDirectionAndNeverOvershoot) {
    EXPECT_EQ(normaliseVector({1000000, 1000000}, 0), (Point{90, 90}));
    EXPECT_EQ(normaliseVector({5000, 0}, 0), (Point{127, 0}));
    EXPECT_EQ(normaliseVector({0, -253}, 0), (Point{0, -127}));
    // With 128 as the second argument, a length of 129 * 127 - 1 = 16382 still gives the null
    // vector, while with 0 a length of 253 is brought to 127.
    EXPECT_EQ(normaliseVector({129 * 127 - 1, 0}, 128), Point{});
    for (int angle = 0; angle < kFullTurn; ++angle) {
        EXPECT_LE(angleBetween(angleOf(unitVectorQ8(wrapAngle(angle))), angle), 1) << angle;
    }
}

TEST(M3Resolution, EachBandGivesItsSizeCropAndScale) {
    struct Case {
        int width, height, resolution;
        Point size, crop;
        int value;
        Point firstSource;  // the source pixel that the first working pixel mostly shows
    };
    // Two thirds of 300 x 500 is 200 x 333, of which 200 x 332 is used. At 1000 a third of 700 x
    // 100 is 233 x 33, of which 232 x 32 is used. No expected size exceeds 256 x 400; what is
    // larger loses its margins, as in (300 - 256) / 2 = 22 and (420 - 400) / 2 = 10.
    const Case cases[] = {
        {300, 500, 500, {200, 332}, {0, 0}, 500, {0, 0}},     {400, 700, 508, {256, 400}, {4, 32}, 508, {8, 50}},
        {700, 100, 1000, {232, 32}, {0, 0}, 500, {0, 0}},     {256, 64, 333, {256, 64}, {0, 0}, 555, {0, 0}},
        {300, 420, 333, {256, 400}, {22, 10}, 555, {22, 10}}, {40, 34, 300, {40, 32}, {0, 0}, 500, {0, 0}},
        {37, 37, 300, {40, 40}, {0, 0}, 500, {0, 0}},         {479, 449, 300, {256, 400}, {136, 48}, 500, {124, 44}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " at " + std::to_string(c.resolution));
        // Dark before the crop, grey from there on: a wrong start or stride, or a read outside, brings in another
        // value.
        const sim::Picture source = drawn(
            c.width, c.height, [&](int x, int y) { return x >= c.firstSource.x && y >= c.firstSource.y ? 200 : 0; });
        Bytes buffer(128000);
        const NormalisedImage result = *normaliseResolution({source.pixels, c.width, c.height, c.resolution}, buffer);
        EXPECT_EQ((Point{result.image.width, result.image.height}), c.size);
        EXPECT_EQ(result.crop, c.crop);
        EXPECT_EQ(result.resolution, c.value);
        // At 500 and 508 a flat grey of 200 comes out as 196, at the other resolutions unchanged.
        // Counting that one value over the whole image shows that no dark pixel was mixed in.
        const bool decimated = c.resolution == 500 || c.resolution == 508;
        EXPECT_EQ(std::ranges::count(result.image.cells, decimated ? 196 : 200), result.image.size());
    }
}

TEST(M3Extraction, FindsTheNormalAndTheOneMinutiaOfRidgesInEveryDirection) {
    // Half a turn covers the directions, since a normal and its opposite describe the same
    // straight ridges.
    for (int normal = 5; normal < kHalfTurn; normal += 17) {
        SCOPED_TRACE(normal);
        const Seen straight(ridges(normal, 0));
        EXPECT_LE(angleBetween(angleOf(straight.normal), normal), 2);

        // Only minutiae within 40 of the centre are kept, so finds near the picture's border do
        // not count. Positions are in working pixels, where column 96 has become 96 * 2 / 3 = 64.
        const auto centralAngle = [&](int twist, uint32_t flags) {
            Minutiae found = Seen(ridges(normal, twist), flags).minutiae;
            found.eraseIf([](const MinutiaRecord& m) { return squaredLength(m.position - Point{64, 60}) > 40 * 40; });
            EXPECT_EQ(found.size(), 1u);
            EXPECT_LE(squaredLength(found.front().position - Point{64, 60}), 5 * 5);
            return found.front().angle;
        };
        for (const uint32_t flags : {0u, kFrequencyEnhancement, kRefineDirections}) {
            EXPECT_LE(angleBetween(centralAngle(1, flags), normal), 12) << flags;
            // The opposite twist puts the extra ridge on the other side, which turns the minutia
            // by half a turn.
            EXPECT_LE(angleBetween(centralAngle(-1, flags), normal + kHalfTurn), 12) << flags;
        }
    }
}

TEST(M3Extraction, EveryWayOfExtractingFindsTheSameFinger) {
    const sim::Picture picture = sim::Finger(1).impression(1);
    const Bytes record = ansiImageOf(picture);
    const auto extract = [](ByteView from, uint32_t flags) {
        return *m3ExtractFeatures(testContext(), from, Format::kAnsiImage, kAnyOfThese | kForEverything, flags);
    };
    const FeatureSet plain = extract(record, 0);
    // kAnyOfThese does not reach the view, which carries just the purposes asked for.
    EXPECT_EQ(plain.view.purpose, kForEverything);
    EXPECT_TRUE(std::ranges::is_sorted(plain.view.minutiae, minutiaBetter));
    EXPECT_EQ(extract(record, kPlainEnhancement).view, plain.view);

    for (const uint32_t flags : {0u, kFrequencyEnhancement, kRefineDirections}) {
        const FeatureSet copied = extract(record, flags);
        // A flag must change the view, or it had no effect, yet the changed view must still match
        // the plain one.
        EXPECT_EQ(copied.view == plain.view, flags == 0);
        EXPECT_GE(indexOf(copied, templateOf({plain})), kMatchingIndex) << flags;
        // Extraction in place gets a writable buffer, so each round starts from a fresh copy of
        // the record.
        Bytes scratch = record;
        EXPECT_EQ(m3ExtractFeaturesInPlace(testContext(), scratch, Format::kAnsiImage, kForEverything, flags)->view,
                  copied.view);
    }

    for (const int resolution : {333, 400, 700}) {
        // This is the step in source pixels: at 400 it is 1.27, so column 100 samples column 127.
        // The record states the new resolution, from which extraction has to recover the finger's
        // true scale.
        const float step = 508.0f / static_cast<float>(resolution);
        const sim::Picture scaled =
            drawn(picture.width * resolution / 508 / 4 * 4, picture.height * resolution / 508, [&](int x, int y) {
                return sim::greyAt(picture, static_cast<float>(x) * step, static_cast<float>(y) * step);
            });
        EXPECT_GE(indexOf(extract(ansiImageOf(scaled, resolution), 0), templateOf({plain})), kMatchingIndex)
            << resolution;
    }
}

TEST(M3Extraction, RefusesBadArgumentsAndImagesWithoutAFinger) {
    Bytes grey = ansiImageOf(sim::Picture(200, 200, 128));
    const auto status = [](ByteView record, Purpose purpose = 7, uint32_t flags = 0,
                           Format format = Format::kAnsiImage) {
        return m3ExtractFeatures(testContext(), record, format, purpose, flags).status();
    };
    // The same record gives kTooLittleFingerprint when the arguments are good, so a bad argument
    // takes precedence over the picture's content.
    EXPECT_EQ(status(grey, 0), Status::kInvalidArgument);
    EXPECT_EQ(status(grey, 9), Status::kInvalidArgument);
    EXPECT_EQ(status(grey, 7, 3), Status::kInvalidArgument);
    EXPECT_EQ(status(grey, 7, 0, Format::kCompactFeatures), Status::kInvalidArgument);
    EXPECT_EQ(status(grey), Status::kTooLittleFingerprint);
    EXPECT_EQ(status(ansiImageOf(sim::Picture(31, 200))), Status::kTooLittleFingerprint);
    EXPECT_EQ(status(ansiImageOf(sim::Picture(32, 32), 1000), 7, kFrequencyEnhancement), Status::kTooLittleFingerprint);
    // A lone minutia does not make a feature set, which is why the direction test reads the
    // observer and not the result.
    EXPECT_EQ(Seen(ridges(20, 1)).status, Status::kTooLittleFingerprint);

    Bytes coarse = ansiImageOf(sim::Picture(200, 200), 361);
    EXPECT_EQ(m3ExtractFeaturesInPlace(testContext(), coarse, Format::kAnsiImage, 7).status(), Status::kBadImageRecord);
}

TEST(M3FeatureWindow, IsCentredOnTheMinutiaeAndItsMapIgnoresTheCrop) {
    Bytes blocks(64 * 100);
    const BlockMask mask{blocks, 64, 100};
    for (int row = 0; row < 10; ++row) std::ranges::fill(mask.row(row), 1);
    Minutiae detected;
    for (const Point position : {Point{10, 20}, Point{100, 20}, Point{150, 40}, Point{200, 20}})
        detected.append({position});

    // At x = 15, 152, 228 and 304 in feature units, so the window moves by (304 + 15 - 255) / 2.
    const FingerView whole = placeInFeatureWindow(detected, mask, {{}, {0, 0}, 500});
    EXPECT_EQ(whole.origin, (Point{1 + 32, 9}));
    // After the shift of 32 the outer minutiae would be at 15 - 32 = -17 and 304 - 32 = 272,
    // outside 0..255, so they are dropped. The assertion stops the test before the index below
    // could miss.
    ASSERT_EQ(whole.minutiae.size(), 2u);
    EXPECT_EQ(whole.minutiae[1].position, (Point{228 - 32, 60}));
    EXPECT_EQ(whole.foregroundArea, 7u * 32 * 64);

    const FingerView cropped = placeInFeatureWindow(detected, mask, {{}, {4, 32}, 500});
    // The crop of (4, 32) pixels is about (6, 48) feature units and is simply added to the origin:
    // 1 + 6 and 9 + 48.
    EXPECT_EQ(cropped.origin, (Point{7 + 32, 57}));
    EXPECT_EQ(cropped.foreground, whole.foreground);
}

TEST(M3FingerView, MinutiaeWithin16UnitsWeighLess) {
    FingerView view;
    for (const Point position : {Point{0, 0}, Point{16, 0}, Point{33, 0}})
        view.minutiae.append({position, kQuarterTurn});
    computeViewGeometry(view);
    EXPECT_EQ(view.centroid, (Point{16, 0}));
    // The middle minutia is exactly 16 from the first and loses weight; the last is 17 from its
    // nearest neighbour and does not lose as much.
    EXPECT_EQ(view.minutiae[1].neighbourWeight, 53);
    EXPECT_EQ(view.minutiae[2].neighbourWeight, 63);
    // The offset from the centroid, (17, 0), is turned back by the minutia's own quarter turn and
    // becomes (0, -17).
    EXPECT_EQ(view.minutiae[2].relative, (Point{0, -17}));
}

}  // namespace
}  // namespace ksr::m3
