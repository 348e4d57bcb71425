#include "mss/matchers/ksrqz/records/records.h"

#include "mss/matchers/ksrqz/records/wrapped.h"

namespace ksr::m3 {
namespace {

enum class Codec { kStandard, kCompact, kBudgeted, kKeyed, kWrapped, kAlignment };

// In the order of Object's alternatives.
enum class Content : size_t { kFeatures, kTemplate, kAlignment };

struct FormatInfo {
    Format format;
    Content content;
    Codec codec;
    StandardFormat standard{};
};

constexpr FormatInfo kFormats[] = {
    {Format::kAnsiTemplate, Content::kTemplate, Codec::kStandard, {Dialect::kAnsi, false}},
    {Format::kAnsiExtendedTemplate, Content::kTemplate, Codec::kStandard, {Dialect::kAnsi, true}},
    {Format::kAnsiFeatures, Content::kFeatures, Codec::kStandard, {Dialect::kAnsi, false}},
    {Format::kAnsiExtendedFeatures, Content::kFeatures, Codec::kStandard, {Dialect::kAnsi, true}},
    {Format::kIsoTemplate, Content::kTemplate, Codec::kStandard, {Dialect::kIso, false}},
    {Format::kIsoExtendedTemplate, Content::kTemplate, Codec::kStandard, {Dialect::kIso, true}},
    {Format::kIsoFeatures, Content::kFeatures, Codec::kStandard, {Dialect::kIso, false}},
    {Format::kIsoExtendedFeatures, Content::kFeatures, Codec::kStandard, {Dialect::kIso, true}},
    {Format::kCompactFeatures, Content::kFeatures, Codec::kCompact},
    {Format::kBudgetedFeatures, Content::kFeatures, Codec::kBudgeted},
    {Format::kKeyedFeatures, Content::kFeatures, Codec::kKeyed},
    {Format::kCompactTemplate, Content::kTemplate, Codec::kCompact},
    {Format::kBudgetedTemplate, Content::kTemplate, Codec::kBudgeted},
    {Format::kKeyedTemplate, Content::kTemplate, Codec::kKeyed},
    {Format::kWrappedFeatures, Content::kFeatures, Codec::kWrapped},
    {Format::kWrappedTemplate, Content::kTemplate, Codec::kWrapped},
    {Format::kAlignment, Content::kAlignment, Codec::kAlignment},
};

const FormatInfo* findFormat(Format format) {
    const FormatInfo* const found = std::ranges::find(kFormats, format, &FormatInfo::format);
    return found == std::end(kFormats) ? nullptr : found;
}

template <class Kind>
Outcome<Object> asObject(const Outcome<Kind>& read) {
    M3_TRY(read.status());
    return Object(*read);
}

Outcome<Object> importCompact(ByteView record, Content content, Purpose purpose, const BodyCipher& cipher) {
    if (content == Content::kTemplate) return asObject(m3ReadCompactTemplate(record, purpose, cipher));
    const Outcome<FingerView> view = m3ReadCompactView(record, ViewRole::kFeatureSet, purpose, cipher);
    M3_TRY(view.status());
    return Object(FeatureSet{*view});
}

Outcome<Object> importStandard(ByteView record, const FormatInfo& info, Purpose purpose,
                               const StandardImportOptions& options, const BodyCipher& cipher) {
    const ViewRole role = info.content == Content::kTemplate ? ViewRole::kTemplateView : ViewRole::kFeatureSet;
    const Outcome<Template> taken = readStandardRecord(record, info.standard, role, purpose, options, cipher);
    if (role == ViewRole::kTemplateView || !taken.ok()) return asObject(taken);
    return Object(taken->views.empty() ? FeatureSet{} : FeatureSet{taken->views.front()});
}

// The buffers that a format with a budget fits its record to. A smaller one would cost too many minutiae.
struct BudgetRange {
    size_t least;
    size_t most;
};

BudgetRange budgetRangeOf(const FeatureSet& features) {
    return {features.view.purpose & kForEnrollment ? 318u : 218u, 600};
}
BudgetRange budgetRangeOf(const Template&) { return {1232, 1640}; }

size_t wrappedSizeOf(const FeatureSet&) { return kWrappedFeaturesSize; }
size_t wrappedSizeOf(const Template&) { return kWrappedTemplateSize; }

Outcome<Bytes> writeCompact(const FeatureSet& features, Budget budget, const BodyCipher& cipher) {
    return m3WriteCompactView(features.view, budget, cipher);
}
Outcome<Bytes> writeCompact(const Template& stored, Budget budget, const BodyCipher& cipher) {
    return m3WriteCompactTemplate(stored, budget, cipher);
}

// One export, as a visitor of the object.
struct Exporter {
    const EngineContext& context;
    const FormatInfo& info;
    ByteSpan buffer;
    const ExportOptions& options;

    Exported operator()(const AlignmentData& data) const { return deliver(writeAlignmentRecord(data)); }

    template <class Views>
    Exported operator()(const Views& views) const {
        switch (info.codec) {
            case Codec::kStandard:
                return deliver(writeStandardRecord(views, info.standard, options.standard, BodyCipher(context.cipher)));
            case Codec::kWrapped:
                if (buffer.size() < wrappedSizeOf(views)) return reportNeed(wrappedSizeOf(views));
                return deliver(writeWrappedRecord(views, context, buffer));
            case Codec::kCompact:
                return deliver(writeCompact(views, std::nullopt, BodyCipher(context.cipher, options.key)));
            default: return exportWithBudget(views);
        }
    }

    template <class Views>
    Exported exportWithBudget(const Views& views) const {
        if (info.codec == Codec::kKeyed && !options.key) return {Status::kInvalidArgument, 0};
        const BodyCipher cipher(context.cipher, options.key);
        const auto [least, most] = budgetRangeOf(views);
        if (buffer.size() >= least) return deliver(writeCompact(views, std::min(buffer.size(), most), cipher));

        // The answer must be a length that the second call accepts.
        const Outcome<Bytes> record = writeCompact(views, most, cipher);
        return record.ok() ? reportNeed(std::max(record->size(), least)) : deliver(record);
    }

    Exported reportNeed(size_t length) const { return {buffer.data() ? Status::kMoreData : Status::kOk, length}; }

    Exported deliver(const Outcome<Bytes>& record) const {
        if (!record.ok()) return {record.status(), 0};
        if (record->size() > buffer.size()) return reportNeed(record->size());
        storeBytes(buffer, 0, *record);
        return {Status::kOk, record->size()};
    }
};

Exported exportRecord(const EngineContext& context, const Object& object, Format format, ByteSpan buffer,
                      const ExportOptions& options) {
    const FormatInfo* const info = findFormat(format);
    if (!info) return {Status::kInvalidArgument, 0};
    if (Content{object.index()} != info->content) return {Status::kWrongObject, 0};
    return std::visit(Exporter{context, *info, buffer, options}, object);
}

}  // namespace

Outcome<Object> m3Import(const EngineContext& context, ByteView record, Format format, Purpose purpose,
                         const ImportOptions& options) {
    const FormatInfo* const info = findFormat(format);
    if (!info || !isValidPurpose(purpose)) return Status::kInvalidArgument;
    if (format == Format::kKeyedTemplate && !options.key) return Status::kInvalidArgument;

    switch (info->codec) {
        case Codec::kStandard:
            return importStandard(record, *info, purpose, options.standard, BodyCipher(context.cipher));
        case Codec::kAlignment: return asObject(readAlignmentRecord(record, purpose, context.params.alignmentDataNorm));
        case Codec::kWrapped: {
            const Outcome<ByteView> area = unwrapRecord(record);
            M3_TRY(area.status());
            return importCompact(*area, info->content, purpose, BodyCipher(context.cipher));
        }
        default: return importCompact(record, info->content, purpose, BodyCipher(context.cipher, options.key));
    }
}

Exported m3Export(const EngineContext& context, const Object& object, Format format, ByteSpan buffer,
                  const ExportOptions& options) {
    const Exported exported = exportRecord(context, object, format, buffer, options);
    if (exported.status != Status::kOk) std::ranges::fill(buffer, 0);
    return exported;
}

Outcome<Bytes> m3ExportToBytes(const EngineContext& context, const Object& object, Format format,
                               const ExportOptions& options) {
    const Exported needed = m3Export(context, object, format, {}, options);
    M3_TRY(needed.status);
    Bytes record(needed.length);
    const Exported written = m3Export(context, object, format, record, options);
    M3_TRY(written.status);
    record.resize(written.length);
    return record;
}

}  // namespace ksr::m3
