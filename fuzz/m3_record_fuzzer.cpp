// Engine M3's feature, template and alignment records. The first byte chooses the format, the second a rotation. What
// is accepted is compared, and whatever is then exported must be accepted again.
#include "fuzz/fuzzer.h"
#include "mss/m3_image.h"
#include "sim/fingers/finger.h"

namespace ksr::fuzz {
namespace {

using namespace m3;

constexpr Format kFormats[] = {
    Format::kCompactFeatures,      Format::kCompactTemplate,      Format::kBudgetedFeatures,
    Format::kBudgetedTemplate,     Format::kAnsiFeatures,         Format::kAnsiTemplate,
    Format::kAnsiExtendedFeatures, Format::kAnsiExtendedTemplate, Format::kIsoFeatures,
    Format::kIsoTemplate,          Format::kIsoExtendedFeatures,  Format::kIsoExtendedTemplate,
    Format::kWrappedFeatures,      Format::kWrappedTemplate,      Format::kAlignment};
constexpr Purpose kAnyPurpose = kAnyOfThese | kForEverything;
constexpr EngineContext kContext{};

const FeatureSet& sample() {
    static const FeatureSet features = [] {
        const sim::Picture picture = sim::Finger(1).impression(1);
        return *m3AdapterExtract(kContext, **ksrImageObjectCreate(picture.pixels, picture.height, picture.width, 0),
                                 kForEverything);
    }();
    return features;
}

Template repeated(const FingerView& view, size_t count) {
    Template stored;
    while (stored.views.size() < count) stored.views.append(view);
    return stored;
}

// Turns the first view of a bare compact record into its plain form, where a changed byte changes only itself.
void removeCipher(ByteSpan record) {
    BodyCipher(kContext.cipher).decipher(mutableSlice(record, 4, loadU16(record, 2)), std::endian::little);
    record[1] &= 0xBF;
}

void compare(const FingerView& view) {
    require(m3Compare(kContext, {view}, repeated(view, 1)).scoreIndex >= 0);
    require(m3Compare(kContext, sample(), repeated(view, 1)).scoreIndex >= 0);
}

}  // namespace

std::vector<Bytes> seeds() {
    AlignmentData alignment;
    alignment.transforms.append({4096, 100, -100, 4096, {5, -5}});
    const Object objects[] = {sample(), repeated(sample().view, 1), repeated(sample().view, 4), alignment};

    std::vector<Bytes> all;
    for (uint8_t choice = 0; choice < std::size(kFormats); ++choice) {
        for (const Object& object : objects) {
            const Outcome<Bytes> record = m3ExportToBytes(kContext, object, kFormats[choice]);
            if (!record.ok()) continue;
            all.push_back(ByteWriter().u8(choice).u8(0).bytes(*record).take());
            if (choice < 2) removeCipher(ByteSpan(all.back()).subspan(2));
        }
    }
    return all;
}

void run(ByteView input) {
    ByteReader reader(input);
    const Format format = kFormats[reader.u8() % std::size(kFormats)];
    const Angle rotation = reader.u8();
    const Outcome<Object> object =
        m3Import(kContext, reader.rest(), format, kAnyPurpose, {.standard = {.rotation = rotation}});
    if (!object.ok()) return;

    if (const auto* const features = std::get_if<FeatureSet>(&*object)) compare(features->view);
    if (const auto* const stored = std::get_if<Template>(&*object); stored && !stored->views.empty()) {
        compare(stored->views.front());
    }
    for (const Format other : kFormats) {
        const Outcome<Bytes> record = m3ExportToBytes(kContext, *object, other, {.standard = {.rotation = rotation}});
        if (record.ok()) require(m3Import(kContext, *record, other, kAnyPurpose).ok());
    }
}

}  // namespace ksr::fuzz
