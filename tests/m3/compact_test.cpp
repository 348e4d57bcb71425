#include "mss/matchers/ksrqz/records/compact.h"

#include "tests/m3/fixture.h"

namespace ksr::m3 {
namespace {

// Two minutiae on either side of the long codes, and a map with an empty row whose next row ends one column short
// of 31.
FeatureSet smallFeatures() {
    FingerView view{.origin = {1, 9}, .foregroundArea = 192, .purpose = kForEverything};
    view.minutiae.append({{254, 27}, 1, 90, MinutiaType::kUnclassified, 168});
    view.minutiae.append({{5, 55}, 0, 200, MinutiaType::kUnclassified, 168});
    view.foreground[2] = mapRowSpanning(3, 5);
    view.foreground[4] = mapRowSpanning(4, 30);
    view.foreground[5] = mapRowSpanning(3, 31);
    computeViewGeometry(view);
    return {view};
}

// The same, worked out by hand.
const std::string kViewHeader = "04 02000000 A8 00 0100 0900 C0000000 00";
const std::string kMinutiae = "02 1B FEFE FF 5A 1C1C 05 00 C8";
const std::string kMap = "02 05 03 05 C8 30 45 80";
const std::string kTags = "0A 0400 07000000 00";
const std::string kBody = kViewHeader + kMinutiae + kMap + kTags;
const std::string kBigEndianBody = "04 00000002 A8 00 0001 0009 000000C0 00" + kMinutiae + kMap + "0A 0004 00000007 00";

Bytes framed(std::string_view headerWord, ByteView body, std::endian order = std::endian::little) {
    ByteWriter writer;
    writer.bytes(hex(headerWord));
    const auto length = static_cast<uint16_t>(body.size());
    return (order == std::endian::little ? writer.u16(length) : writer.u16be(length)).bytes(body).u8(111).take();
}

Bytes plainRecord(ByteView body) { return framed("00A8", body); }

Bytes enciphered(Bytes body, std::endian order) {
    BodyCipher(testContext().cipher).encipher(body, order);
    return body;
}

TEST(M3Cipher, GivesWhatASeparateImplementationGave) {
    CipherConstants constants{.initialRegister = {1, 2, 3, 4, 5, 6, 7, 8}};
    for (uint8_t i = 0; i < 16; ++i) constants.keySource[i] = i;
    constants.keyMask.fill(0xF0);
    for (const auto& [order, expected] :
         {std::pair{std::endian::little, "BE6A21511778F3843F77B4"}, {std::endian::big, "50266DBF93F17A00CB381D"}}) {
        Bytes text = copyOf(viewOf("fingerprint"));
        BodyCipher(constants).encipher(text, order);
        EXPECT_EQ(text, hex(expected));
        BodyCipher(constants).decipher(text, order);
        EXPECT_EQ(textOf(text), "fingerprint");
    }
}

TEST(M3Compact, IsWrittenAsWorkedOutByHandAndReadInEveryStyle) {
    constexpr auto kLittle = std::endian::little;
    constexpr auto kBig = std::endian::big;
    const Bytes written = exportAs(smallFeatures(), Format::kCompactFeatures);
    EXPECT_EQ(written, framed("00E8", enciphered(hex(kBody), kLittle)));

    const Bytes styles[] = {written,
                            plainRecord(hex(kViewHeader + kMinutiae + kMap + "63 0200 ABCD" + kTags)),
                            framed("C800", enciphered(hex(kBigEndianBody), kBig), kBig),
                            framed("2F00", hex(kBody)),
                            framed("4A00", enciphered(hex(kBody), kLittle)),
                            framed("004A", enciphered(hex(kBigEndianBody), kBig), kBig)};
    FingerView expected = smallFeatures().view;
    expected.purpose = kForMatching;
    for (const Bytes& record : styles) {
        EXPECT_EQ(importAs<FeatureSet>(record, Format::kCompactFeatures, kForMatching).view, expected)
            << &record - styles;
    }
}

TEST(M3Compact, DamageAndTruncationGiveTheirCodes) {
    const Bytes body = hex(kBody);
    const std::pair<size_t, const char*> faults[] = {
        {0, "05"},         // block version
        {1, "01"},         // a template's view
        {7, "4203"},       // origin 834
        {11, "82960A00"},  // area 693,890
        {16, "4D"},        // 77 minutiae
        {27, "06"},        // first row after the last
        {29, "21"},        // first column 33
        {30, "20"},        // last column 32
        {36, "03"},        // a purpose of three bytes
    };
    for (const auto& [offset, digits] : faults) {
        EXPECT_EQ(importStatus(plainRecord(patched(body, offset, digits)), Format::kCompactFeatures),
                  Status::kBadMinutiaeRecord)
            << offset;
    }
    for (const char* headerWord : {"0088", "00EA", "0028", "A800"}) {
        EXPECT_EQ(importStatus(framed(headerWord, body), Format::kCompactFeatures), Status::kBadMinutiaeRecord)
            << headerWord;
    }
    const Bytes record = plainRecord(body);
    EXPECT_EQ(importStatus(patched(record, record.size() - 1, "70"), Format::kCompactFeatures),
              Status::kBadMinutiaeRecord);
    for (size_t length = 0; length < body.size(); ++length) {
        EXPECT_EQ(importStatus(plainRecord(slice(body, 0, length)), Format::kCompactFeatures), Status::kMoreData)
            << length;
    }
}

TEST(M3Compact, FarFetchedPositionsAreComparedUntilTheyLeave16Bits) {
    const auto tall = [](int count) {
        ByteWriter body;
        body.bytes(hex(kViewHeader)).u8(static_cast<uint8_t>(count));
        for (int i = 0; i < count; ++i) body.bytes(hex(i % 2 ? "1FFF FFFF 20 64" : "1FFF 00 00 64"));
        return plainRecord(body.bytes(hex(kMap + kTags)).take());
    };
    const auto features = importAs<FeatureSet>(tall(32), Format::kCompactFeatures, kForMatching);
    EXPECT_EQ(features.view.minutiae.back().position, (Point{511, 32 * 1023}));
    // Here the sanitizers watch for overflow.
    EXPECT_GE(indexOf(features, templateOf({features})), 0);
    EXPECT_EQ(indexOf(strewnFeatures(1), templateOf({features})), 0);
    EXPECT_EQ(importStatus(tall(33), Format::kCompactFeatures), Status::kBadMinutiaeRecord);
}

TEST(M3Compact, APurposeIsOnlyEverNarrowed) {
    FeatureSet sample = smallFeatures();
    sample.view.purpose = kForEnrollment;
    const Bytes record = exportAs(sample, Format::kCompactFeatures);
    EXPECT_EQ(importStatus(record, Format::kCompactFeatures, kForEverything), Status::kPurposeNotAllowed);
    EXPECT_EQ(importStatus(record, Format::kCompactFeatures, kAnyOfThese | kForMatching), Status::kPurposeNotAllowed);
    EXPECT_EQ(importStatus(record, Format::kCompactFeatures, 8), Status::kInvalidArgument);
    EXPECT_EQ(importAs<FeatureSet>(record, Format::kCompactFeatures, kAnyOfThese | kForEverything).view.purpose,
              kForEnrollment);
}

TEST(M3Compact, ATemplateKeepsItsTablesAndAttributes) {
    FingerView view = strewnFeatures(1, kMostMinutiae).view;
    std::ranges::sort(view.minutiae, minutiaBetter);
    for (MinutiaRecord& minutia : view.minutiae) {
        minutia.attribute = minutia.angle;
        minutia.neighbourWeight = minutia.quality / 4;
    }
    view.hasMinutiaAttributes = view.hasFingerQuality = true;
    view.fingerQuality = 40;
    view.furtherAttribute = 3;
    view.version = EngineVersion{};
    view.purpose = kForMatching;
    const Template stored = templateOf({{view}, {view}, {view}, {view}});

    const Bytes record = exportAs(stored, Format::kCompactTemplate);
    EXPECT_EQ(importAs<Template>(record, Format::kCompactTemplate, kForMatching).views, stored.views);
    // The fourth view is the last, whatever it says.
    const Bytes endless = patched(record, record.size() / 4 * 3, "00F8");
    EXPECT_EQ(importAs<Template>(endless, Format::kCompactTemplate, kForMatching).views.size(), 4u);
}

TEST(M3Compact, ABudgetKeepsAsManyOfTheBestMinutiaeAsFit) {
    FeatureSet features = strewnFeatures(1, kMostMinutiae);
    features.view.purpose = kForMatching;
    Bytes buffer(217);
    const Exported refused = m3Export(testContext(), features, Format::kBudgetedFeatures, buffer);
    EXPECT_EQ(refused.status, Status::kMoreData);
    EXPECT_EQ(refused.length, exportAs(features, Format::kCompactFeatures).size());

    buffer.resize(218);
    const Exported written = m3Export(testContext(), features, Format::kBudgetedFeatures, buffer);
    ASSERT_EQ(written.status, Status::kOk);
    EXPECT_GT(written.length, buffer.size() - 6);

    Minutiae kept = importAs<FeatureSet>(buffer, Format::kBudgetedFeatures, kForMatching).view.minutiae;
    std::ranges::sort(kept, minutiaBetter);
    std::ranges::sort(features.view.minutiae, minutiaBetter);
    for (size_t i = 0; i < kept.size(); ++i) EXPECT_EQ(kept[i].position, features.view.minutiae[i].position);
}

TEST(M3Compact, AKeyedRecordNeedsItsKeyInEitherForm) {
    const Template stored = templateOf({strewnFeatures(1)});
    const KeyDescriptor plain{{1, 2, 3}};
    KeyDescriptor locked{plain.source, CipherRegister{9, 8, 7}};
    const CipherConstants& constants = testContext().cipher;
    BodyCipher({constants.descriptorKeySource, {}, constants.keyMask, *locked.initialRegister})
        .encipher(locked.source, std::endian::little);

    EXPECT_EQ(m3Export(testContext(), stored, Format::kKeyedTemplate, {}).status, Status::kInvalidArgument);
    const Bytes record = exportAs(stored, Format::kKeyedTemplate, {plain});
    EXPECT_EQ(importStatus(record, Format::kKeyedTemplate, kForMatching, {locked}), Status::kOk);
    EXPECT_EQ(importStatus(record, Format::kKeyedTemplate), Status::kInvalidArgument);
    EXPECT_EQ(importStatus(record, Format::kCompactTemplate), Status::kBadMinutiaeRecord);
}

}  // namespace
}  // namespace ksr::m3
