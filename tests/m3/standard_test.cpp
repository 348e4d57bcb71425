#include "tests/m3/fixture.h"

namespace ksr::m3 {
namespace {

FeatureSet threeMinutiae() {
    FingerView view{.origin = {1, 9}, .purpose = kForEverything, .sensorKind = 175};
    view.minutiae.append({{166, 158}, 0, 100, MinutiaType::kRidgeEnding});
    view.minutiae.append({{9, 325}, 65, 201, MinutiaType::kBifurcation});
    view.minutiae.append({{0, 0}, 192, 81});
    view.foreground[0] = 1;
    return {view};
}

// Worked out by hand: (167, 167), (10, 334) and (1, 9) times 197 / 167, in an image 8 pixels larger.
const std::string kIsoHeader = "464D5200 20323000 00000030 00AF 00CD 0192 00C5 00C5 01 00";
const std::string kIsoView = "00 08 56 03  40C5 00C5 40 32  800C 018A FF 64  0001 000B 80 29  0000";
const std::string kAnsiHeader = "464D5200 20323000 0032 00E70000 00AF 00CD 0192 00C5 00C5 01 00";
const std::string kAnsiView = "00 08 56 03  40C5 00C5 2D 32  800C 018A B3 64  0001 000B 5A 29  0000";

FingerView readIso(ByteView record, const StandardImportOptions& options = {}) {
    return importAs<FeatureSet>(record, Format::kIsoFeatures, kForMatching, {.standard = options}).view;
}

TEST(M3Standard, IsWrittenAsWorkedOutByHand) {
    EXPECT_EQ(exportAs(threeMinutiae(), Format::kIsoFeatures), hex(kIsoHeader + kIsoView));
    EXPECT_EQ(exportAs(templateOf({threeMinutiae(), {}}), Format::kAnsiTemplate), hex(kAnsiHeader + kAnsiView));

    // A quarter turn makes (x, y) into (325 - y, x) before the origin is added.
    const StandardExportOptions options{0x12345678, 10, 2, {167, 334}, 500, 600, kQuarterTurn};
    EXPECT_EQ(exportAs(threeMinutiae(), Format::kAnsiFeatures, {.standard = options}),
              hex("464D5200 20323000 0032 12345678 00AF 01F4 0258 00A7 014E 01 00"
                  "0A 28 56 03  40A8 015E 00 32  8001 0024 86 64  0146 0012 2D 29  0000"));

    const Bytes compactRecord = exportAs(threeMinutiae(), Format::kCompactFeatures);
    const auto size = static_cast<uint16_t>(compactRecord.size());
    const Bytes extended = exportAs(threeMinutiae(), Format::kIsoExtendedFeatures);
    EXPECT_EQ(loadU32be(extended, 8), extended.size());
    EXPECT_EQ(copyOf(ByteView(extended).subspan(46)),
              ByteWriter().u16be(size + 4).u16be(0x0101).u16be(size).bytes(compactRecord).take());
}

TEST(M3Standard, IsReadIntoTheWindow) {
    const Bytes longLength = hex("464D5200 20323000 0000 00000036 00E70000 00AF 00CD 0192 00C5 00C5 01 00" + kAnsiView);
    const FingerView ansi = importAs<FeatureSet>(longLength, Format::kAnsiFeatures, kForMatching).view;
    EXPECT_EQ(readIso(hex(kIsoHeader + kIsoView), {.productId = 0x00E70000}), ansi);
    EXPECT_EQ(readIso(hex(kIsoHeader + kIsoView)).sensorKind, 0);

    EXPECT_EQ(ansi.sensorKind, 175);
    EXPECT_EQ(ansi.origin, (Point{1, 9}));
    const MinutiaRecord& second = ansi.minutiae[1];
    EXPECT_EQ(std::tuple(second.position, second.angle, second.quality, second.type),
              std::tuple(Point{9, 325}, 65, 200, MinutiaType::kBifurcation));
    EXPECT_EQ(ansi.foregroundArea, 166u * 325);
    EXPECT_EQ(ansi.foreground[41], mapRowSpanning(0, 21));
    EXPECT_EQ(ansi.foreground[42], 0u);

    // Turned on its side, the finger is too wide for the window.
    EXPECT_EQ(readIso(hex(kIsoHeader + kIsoView), {.rotation = kQuarterTurn}).minutiae.size(), 2u);

    ByteWriter crowded;
    crowded.bytes(hex(kIsoHeader + "00 00 50 50")).fill(80 * 6, 1).u16be(0);
    EXPECT_EQ(readIso(crowded.take()).minutiae.size(), kMostMinutiae);
}

TEST(M3Standard, TakesTheViewThatIsAskedFor) {
    const Bytes record = patched(hex(kIsoHeader + "02 00 0A 00 0002 ABCD" + "02 10 14 00 0000" + kIsoView), 22, "03");
    EXPECT_EQ(readIso(record).fingerQuality, 10);
    EXPECT_EQ(readIso(record, {.fingerPosition = 2, .viewNumber = 1}).fingerQuality, 20);
    EXPECT_EQ(readIso(record, {.fingerPosition = 0}).minutiae.size(), 3u);
    EXPECT_EQ(importStatus(record, Format::kIsoFeatures, kForMatching, {.standard = {.fingerPosition = 1}}),
              Status::kNoFingerView);
    EXPECT_EQ(importStatus(hex(kIsoHeader + kIsoView), Format::kIsoExtendedFeatures), Status::kNoFingerView);
    EXPECT_TRUE(importAs<Template>(patched(record, 22, "00"), Format::kIsoTemplate, kForMatching).views.empty());
}

TEST(M3Standard, DamageGivesItsCodes) {
    const Bytes record = hex(kAnsiHeader + kAnsiView);
    const std::pair<size_t, const char*> faults[] = {
        {2, "53"},        // magic
        {4, "30333000"},  // the edition of 2011
        {5, "31"},        // an early draft
        {9, "33"},        // longer than its bytes
        {14, "01"},       // equipment that is no sensor kind
        {16, "000F"},     // width
        {18, "4000"},     // height
        {20, "0000"},     // resolution across
        {22, "03E9"},     // and down
        {35, "65"},       // quality 101
    };
    for (const auto& [offset, digits] : faults) {
        EXPECT_EQ(importStatus(patched(record, offset, digits), Format::kAnsiFeatures), Status::kBadMinutiaeRecord)
            << offset;
    }
    EXPECT_EQ(importStatus(patched(record, 29, "04"), Format::kAnsiFeatures), Status::kMoreData);
    EXPECT_EQ(importStatus(record, Format::kAnsiFeatures, kAnyOfThese), Status::kPurposeNotAllowed);
}

TEST(M3Standard, TheWriterMakesNothingThatTheReaderRefuses) {
    const auto status = [](const FeatureSet& features, Format format, const StandardExportOptions& options = {}) {
        return m3Export(testContext(), features, format, {}, {.standard = options}).status;
    };
    EXPECT_TRUE(readIso(exportAs(FeatureSet{}, Format::kIsoFeatures)).minutiae.empty());

    const StandardExportOptions invalid[] = {
        {.fingerPosition = 11}, {.viewNumber = 16}, {.resolution = {98, 197}}, {.width = 15}, {.height = 16384}};
    for (const StandardExportOptions& options : invalid) {
        EXPECT_EQ(status(threeMinutiae(), Format::kIsoFeatures, options), Status::kInvalidArgument)
            << &options - invalid;
    }

    FeatureSet farOut = threeMinutiae();
    farOut.view.origin = {3000, 0};
    EXPECT_EQ(status(farOut, Format::kIsoFeatures), Status::kOk);
    EXPECT_EQ(status(farOut, Format::kIsoFeatures, {.resolution = {1000, 1000}}), Status::kInvalidArgument);
    EXPECT_EQ(status(farOut, Format::kIsoExtendedFeatures), Status::kInternalError);
}

}  // namespace
}  // namespace ksr::m3
