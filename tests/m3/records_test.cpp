#include "mss/matchers/ksrqz/records/der.h"
#include "tests/m3/fixture.h"

namespace ksr::m3 {
namespace {

constexpr Format kFeatureFormats[] = {
    Format::kAnsiFeatures,    Format::kAnsiExtendedFeatures, Format::kIsoFeatures,   Format::kIsoExtendedFeatures,
    Format::kCompactFeatures, Format::kBudgetedFeatures,     Format::kKeyedFeatures, Format::kWrappedFeatures};
constexpr Format kTemplateFormats[] = {
    Format::kAnsiTemplate,    Format::kAnsiExtendedTemplate, Format::kIsoTemplate,   Format::kIsoExtendedTemplate,
    Format::kCompactTemplate, Format::kBudgetedTemplate,     Format::kKeyedTemplate, Format::kWrappedTemplate};

const KeyDescriptor kKey{{1, 2, 3}};

TEST(M3Records, EveryFormatStillMatchesItsFingerAndNoOther) {
    const sim::Finger finger(3);
    const auto touch = [&](uint32_t seed) { return featuresOf(finger.impression(seed)); };
    const Template stored = templateOf({touch(1), touch(2), touch(3), touch(4)});
    const FeatureSet probe = touch(5);
    const FeatureSet stranger = featuresOf(sim::Finger(4).impression(1));

    for (const Format format : kFeatureFormats) {
        SCOPED_TRACE(static_cast<uint32_t>(format));
        const auto read = importAs<FeatureSet>(exportAs(probe, format, {kKey}), format, kForMatching, {kKey});
        EXPECT_GE(indexOf(read, stored), kMatchingIndex);
        EXPECT_LT(indexOf(read, templateOf({stranger})), 30);
    }
    for (const Format format : kTemplateFormats) {
        SCOPED_TRACE(static_cast<uint32_t>(format));
        const auto read = importAs<Template>(exportAs(stored, format, {kKey}), format, kForMatching, {kKey});
        EXPECT_EQ(read.views.size(), static_cast<uint32_t>(format) >> 16 == kEngineOwner ? 4u : 1u);
        EXPECT_GE(indexOf(probe, read), kMatchingIndex);
        EXPECT_LT(indexOf(stranger, read), 30);
    }
}

// Under AddressSanitizer this also shows that nothing is read outside a record.
void expectDamageIsSurvived(const Object& object, Format format) {
    SCOPED_TRACE(static_cast<uint32_t>(format));
    const Bytes record = exportAs(object, format, {kKey});
    for (size_t i = 0; i < record.size(); ++i) {
        const Status cut = importStatus(copyOf(slice(record, 0, i)), format, kForAlignment, {kKey});
        ASSERT_TRUE(cut == Status::kBadMinutiaeRecord || cut == Status::kMoreData) << i;

        Bytes damaged = record;
        damaged[i] ^= 0x81;
        const Status status = importStatus(damaged, format, kForAlignment, {kKey});
        ASSERT_TRUE(status != Status::kInternalError && status != Status::kInvalidArgument) << i;
    }
}

TEST(M3Records, NoFormatAcceptsARecordThatIsCutShort) {
    const FeatureSet features = strewnFeatures(1, 5);
    for (const Format format : kFeatureFormats) expectDamageIsSurvived(features, format);
    for (const Format format : kTemplateFormats) expectDamageIsSurvived(templateOf({features, features}), format);
    AlignmentData data;
    data.transforms.append({4096, 0, 0, 4096});
    expectDamageIsSurvived(data, Format::kAlignment);
}

TEST(M3Records, AFailedExportLeavesZerosAndSaysWhy) {
    const FeatureSet features = strewnFeatures(1);
    const auto attempt = [](const Object& object, Format format, size_t size) {
        Bytes buffer(size, 0xEE);
        const Exported exported = m3Export(testContext(), object, format, buffer, {kKey});
        EXPECT_EQ(buffer, Bytes(size, 0));
        return exported;
    };
    for (const Format format : kFeatureFormats) {
        const size_t needed = m3Export(testContext(), features, format, {}, {kKey}).length;
        const Exported exported = attempt(features, format, needed - 1);
        EXPECT_EQ(std::pair(exported.status, exported.length), std::pair(Status::kMoreData, needed));
    }
    for (const Format format : kTemplateFormats) {
        EXPECT_EQ(attempt(features, format, 2000).status, Status::kWrongObject);
        EXPECT_EQ(attempt(Template{}, format, 2000).status, Status::kInternalError);
    }
    EXPECT_EQ(attempt(FeatureSet{}, Format::kCompactFeatures, 2000).status, Status::kInternalError);
    EXPECT_EQ(attempt(AlignmentData{}, Format::kAlignment, 2000).status, Status::kInternalError);
    EXPECT_EQ(attempt(features, Format::kAnsiImage, 2000).status, Status::kInvalidArgument);
}

TEST(M3Records, TheEnvelopesHaveTheirFixedLayout) {
    FeatureSet sample = strewnFeatures(1, 5);
    sample.view.purpose = kForEnrollment;
    const auto expectAt = [](ByteView record, size_t offset, std::string_view digits) {
        EXPECT_EQ(copyOf(slice(record, offset, hex(digits).size())), hex(digits)) << offset;
    };

    Bytes features(601, 0xEE);
    EXPECT_EQ(m3Export(testContext(), sample, Format::kWrappedFeatures, features).length, 600u);
    expectAt(features, 0, "30820254 308201BD 04820184 30820180 3034 302F 020103 020102 0410");
    expectAt(features, 62, "0203020000 020103 0482013E 00E8");
    expectAt(features, 391, "EE 020100 020100 0400 031100");
    expectAt(features, 438, "170D");
    expectAt(features, 452, "5A 300D06092A864886F70D0101040500 038181 EE");

    const Bytes stored = exportAs(templateOf({sample}), Format::kWrappedTemplate);
    EXPECT_EQ(stored.size(), 1914u);
    expectAt(stored, 0, "30820776 308206DF 048206A6 308206A2");
    expectAt(stored, 67, "020101 04820660");
    expectAt(stored, 1782, "038181");
}

TEST(M3AlignmentData, RoundTripsThroughTheShortestIntegers) {
    AlignmentData data;
    data.transforms.append({4096, 128, -128, 4096, {0, -129}});
    EXPECT_EQ(exportAs(data, Format::kAlignment),
              hex("301F 020100 301A 3018 3016 02021000 02020080 020180 02021000 020100 0202FF7F"));

    while (!data.transforms.full()) data.transforms.append({-2896, 2896, -2896, -2896, {INT32_MAX, INT32_MIN}});
    const Bytes record = exportAs(data, Format::kAlignment);
    EXPECT_EQ(importAs<AlignmentData>(record, Format::kAlignment, kAnyOfThese | kForMatching).transforms,
              data.transforms);
    EXPECT_EQ(importStatus(record, Format::kAlignment, kForMatching), Status::kPurposeNotAllowed);
}

TEST(M3AlignmentData, RefusesDistortionAndWhatItsVersionDoesNotKnow) {
    const auto entry = [](std::string_view a11, std::string_view extra = "") {
        return derSequence({derSequence({hex(a11), hex("020100 020100 02021000 020100 020100")}), hex(extra)});
    };
    const auto status = [](int version, std::initializer_list<ByteView> entries, std::string_view extra = "") {
        return importStatus(derSequence({derInteger(version), derSequence(entries), hex(extra)}), Format::kAlignment,
                            kForAlignment);
    };
    const Bytes identity = entry("02021000");
    EXPECT_EQ(status(0, {entry("02050000001000")}), Status::kOk);
    EXPECT_EQ(status(1, {entry("02021000", "0500")}, "0500"), Status::kOk);

    for (const Status refused :
         {status(0, {identity}, "0500"), status(0, {entry("02021000", "0500")}),
          status(0, {identity, identity, identity, identity, identity}), status(0, {entry("02022001")}),
          status(0, {entry("02021300")}), status(0, {entry("020480000000")}), status(0, {entry("02050100001000")}),
          status(1, {entry("02021000 020100")})}) {
        EXPECT_EQ(refused, Status::kBadMinutiaeRecord);
    }
}

}  // namespace
}  // namespace ksr::m3
