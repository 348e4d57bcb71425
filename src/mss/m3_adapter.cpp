#include "mss/m3_adapter.h"

#include "mss/m3_image.h"
#include "mss/m3_score.h"
#include "mss/m3_settings.h"

namespace ksr {
namespace {

constexpr uint32_t kFewestRows = 150;
constexpr int kMostAttempts = 8;
constexpr size_t kLongestTemplate = 1800;
constexpr int32_t kInitialDecisionThreshold = 214748;  // 1 in 10,000

enum ImportKind : uint32_t { kKeptSample = 0, kDropKeptSample = 1, kKeptSampleToo = 2 };

struct M3Probe final : Probe {
    explicit M3Probe(const m3::FeatureSet& extracted) : features(extracted) {}

    m3::FeatureSet features;
};

struct OpenEnrollment {
    TemplatePtr record = std::make_shared<TemplateRecord>(Bytes(kLongestTemplate), TemplateType::M3);
    m3::Enrollment samples = m3::m3CreateEnrollment();
    int attempts = 0;
};

Result<const m3::FeatureSet*> featuresOf(const Probe& probe) {
    const auto* const own = dynamic_cast<const M3Probe*>(&probe);
    if (!own) return palFail(PAL_STATUS_INVALID_PARAMETER);
    return &own->features;
}

MatchResultRecord resultFor(TemplateList templates, size_t index, uint32_t score, bool matched) {
    return {static_cast<uint32_t>(index), score, templates[index]->userId, templates[index]->finger, matched};
}

class M3Adapter final : public MatcherOps {
public:
    EngineKind kind() const override { return EngineKind::M3; }
    TemplateType templateType() const override { return TemplateType::M3; }

    std::string name() const override {
        constexpr m3::EngineVersion kVersion = m3::m3GetVersion();
        return "Qz: M=" + std::to_string(kVersion.major) + " m=" + std::to_string(kVersion.minor) +
               " r=" + std::to_string(kVersion.revision) + " b=" + std::to_string(kVersion.build);
    }

    PalStatus setAccuracy(uint32_t accuracy) override {
        scoreThreshold_ = m3ScoreThreshold(accuracy);
        decisionThreshold_ = m3::kDefaultThreshold;
        return PAL_STATUS_SUCCESS;
    }

    bool checkImage(const KsrImage&) override { return true; }

    Result<TemplatePtr> makeTemplate(const KsrImage& image) override {
        const Result<m3::FeatureSet> sample = m3AdapterExtract(context_, image, m3::kForEnrollment);
        if (image.rows < kFewestRows || !sample.ok()) return palFail(KSR_STATUS_NO_TEMPLATE_MADE);
        return enrollAlone(*sample, KSR_STATUS_NO_TEMPLATE_MADE);
    }

    Result<EnrollProgress> enroll(const KsrImage& image, TemplatePtr& record, EnrollOptions options) override {
        if (!options.anyHeight && image.rows < kFewestRows) return palFail(KSR_STATUS_IMAGE_UNUSABLE);
        if (!record) {
            // The record is the caller's from the first image on, even one without features, so that every image
            // after it counts towards the same enrolment's attempts.
            enrollment_.emplace();
            record = enrollment_->record;
        } else if (!enrollment_ || record != enrollment_->record) {
            if (record->finished) return EnrollProgress::Done;
            return palFail(PAL_STATUS_INVALID_PARAMETER);
        }

        ++enrollment_->attempts;
        const Result<m3::FeatureSet> sample = m3AdapterExtract(context_, image, m3::kForEnrollment);
        if (!sample.ok()) return palFail(KSR_STATUS_IMAGE_UNUSABLE);
        keptSample_ = options.keepSamples ? std::optional(*sample) : std::nullopt;

        PAL_TRY_ASSIGN(const EnrollProgress progress, addSample(*enrollment_, *sample));
        if (progress == EnrollProgress::Done) enrollment_.reset();
        return progress;
    }

    // A probe passes through its compact record, so that it scores the same whether or not it was ever stored.
    Result<ProbePtr> extractProbe(const KsrImage& image) override {
        PAL_TRY_ASSIGN(const m3::FeatureSet extracted, m3AdapterExtract(context_, image, m3::kForEverything));
        const m3::Outcome<Bytes> record = m3ExportToBytes(context_, extracted, m3::Format::kCompactFeatures);
        if (!record.ok()) return palFail(PAL_STATUS_FAILED);
        PAL_TRY_ASSIGN(const m3::FeatureSet features, importFeatures(*record));
        return std::make_shared<M3Probe>(features);
    }

    Result<MatchResultRecord> identify(const Probe& probe, TemplateList templates, SearchMode mode) override {
        PAL_TRY_ASSIGN(const m3::FeatureSet* const features, featuresOf(probe));
        MatchResultRecord best = templates.empty() ? MatchResultRecord{} : resultFor(templates, 0, 0, false);
        for (size_t i = 0; i < templates.size(); ++i) {
            PAL_TRY_ASSIGN(const m3::Comparison comparison, compare(*features, *templates[i]));
            const uint32_t score = m3SimilarityScore(m3GetScore(comparison));
            if (score > best.score) best = resultFor(templates, i, score, score > scoreThreshold_);
            if (best.matched && mode != SearchMode::BestMatch) break;
        }
        return best;
    }

    // Here the engine's own decision counts, not the accuracy level.
    Result<std::vector<MatchResultRecord>> identifyRanked(const Probe& probe, TemplateList templates) override {
        PAL_TRY_ASSIGN(const m3::FeatureSet* const features, featuresOf(probe));
        std::vector<MatchResultRecord> results;
        for (size_t i = 0; i < templates.size(); ++i) {
            PAL_TRY_ASSIGN(const m3::Comparison comparison, compare(*features, *templates[i]));
            const bool matched = *m3Decide(comparison, decisionThreshold_);
            results.push_back(resultFor(templates, i, m3SimilarityScore(m3GetScore(comparison)), matched));
        }
        std::ranges::stable_sort(results, std::greater{}, &MatchResultRecord::score);
        return results;
    }

    Result<TemplatePtr> importTemplate(ByteView data, uint32_t kind, uint32_t) override {
        if (kind == kDropKeptSample) {
            keptSample_.reset();
            return TemplatePtr{};
        }
        if (kind == kKeptSample || kind == kKeptSampleToo) {
            if (!keptSample_) return palFail(PAL_STATUS_FAILED);
            return enrollAlone(*keptSample_, PAL_STATUS_FAILED);
        }
        PAL_TRY_ASSIGN(const m3::FeatureSet features, importFeatures(data));
        return enrollAlone(features, PAL_STATUS_FAILED);
    }

private:
    Result<m3::FeatureSet> importFeatures(ByteView record) const {
        const m3::Outcome<m3::Object> read =
            m3Import(context_, record, m3::Format::kCompactFeatures, m3::kForEverything);
        if (!read.ok()) return palFail(PAL_STATUS_FAILED);
        return std::get<m3::FeatureSet>(*read);
    }

    Result<m3::Comparison> compare(const m3::FeatureSet& probe, const TemplateRecord& record) const {
        const m3::Outcome<m3::Object> read =
            m3Import(context_, record.data, m3::Format::kCompactTemplate, m3::kForMatching);
        if (!read.ok()) return palFail(KSR_STATUS_COMPARISON_FAILED);
        return m3Compare(context_, probe, std::get<m3::Template>(*read));
    }

    Result<EnrollProgress> addSample(OpenEnrollment& enrollment, const m3::FeatureSet& sample) const {
        if (m3AddToEnrollment(enrollment.samples, sample) != m3::Status::kOk) return palFail(PAL_STATUS_FAILED);
        if (m3GetEnrollmentStatus(enrollment.samples) == m3::EnrollmentStatus::kNeedsMoreSamples) {
            if (enrollment.attempts >= kMostAttempts) return palFail(PAL_STATUS_FAILED);
            return EnrollProgress::NeedsMore;
        }

        const m3::Template made = *m3CreateTemplate(enrollment.samples, m3::kForMatching);
        m3::Outcome<Bytes> bytes = m3ExportToBytes(context_, made, m3::Format::kCompactTemplate);
        if (!bytes.ok() || bytes->size() > kLongestTemplate) return palFail(PAL_STATUS_FAILED);
        enrollment.record->data = *std::move(bytes);
        enrollment.record->finished = true;
        return EnrollProgress::Done;
    }

    // A template of four copies of the sample, if that agrees with itself. The open enrolment is not disturbed.
    Result<TemplatePtr> enrollAlone(const m3::FeatureSet& sample, PalStatus failure) const {
        OpenEnrollment enrollment;
        for (size_t i = 0; i < m3::kTemplateViews; ++i) palTolerate(addSample(enrollment, sample));
        if (!enrollment.record->finished) return palFail(failure);
        return enrollment.record;
    }

    const m3::EngineContext context_ = m3ContextFromSettings();
    uint32_t scoreThreshold_ = m3ScoreThreshold(0);
    int32_t decisionThreshold_ = kInitialDecisionThreshold;
    std::optional<OpenEnrollment> enrollment_;
    std::optional<m3::FeatureSet> keptSample_;
};

}  // namespace

std::unique_ptr<MatcherOps> m3AdapterSetup() { return std::make_unique<M3Adapter>(); }

}  // namespace ksr
