#include "mss/m1_adapter.h"

#include <optional>

#include "core/image.h"
#include "mss/matchers/ksrm1/engine.h"
#include "mss/matchers/ksrm1/template_codec.h"

namespace ksr {
namespace {

constexpr size_t kSamples = 3;
constexpr uint32_t kFewestEnrolRows = 200;
constexpr uint32_t kLeastAgreement = 20;
constexpr size_t kShortestEnrolledData = 1024;

// Samples are ranked by 99% of their agreement, rounded down, so that one barely better does not displace an earlier
// one: 100 and 101 rank alike.
constexpr uint32_t rankOf(uint32_t agreement) { return agreement * 99 / 100; }

// The first row whose bound is below the accuracy value gives the threshold.
struct ThresholdRow {
    uint32_t bound;
    int threshold;
};

constexpr ThresholdRow kAccuracyThresholdTable[] = {
    {810000000, 1}, {660000000, 1}, {530000000, 2}, {430000000, 3},  {350000000, 4}, {280000000, 5}, {230000000, 6},
    {190000000, 7}, {150000000, 8}, {120000000, 9}, {100000000, 10}, {80000000, 11}, {70000000, 12}, {50000000, 13},
    {40000000, 14}, {30000000, 15}, {20000000, 17}, {10000000, 18},  {8000000, 21},  {7000000, 23},  {6000000, 24},
    {5000000, 25},  {4000000, 26},  {3000000, 27},  {2000000, 28},   {1000000, 30},  {800000, 32},   {699999, 35},
    {600000, 36},   {500000, 37},   {400000, 38},   {300000, 39},    {200000, 40},   {100000, 42},   {90000, 45},
    {70000, 48},    {60000, 49},    {50000, 50},    {40000, 52},     {30000, 53},    {20000, 55},    {10000, 57},
    {9000, 61},     {8000, 70},     {6999, 83},     {6000, 98},      {5000, 115},    {4000, 135},    {3000, 159},
    {2000, 190},    {1000, 230},    {899, 291},     {800, 346},      {699, 360},     {600, 375},     {500, 392},
    {400, 412},     {300, 436},     {200, 466},     {100, 507},      {89, 568},      {80, 623},      {69, 636},
    {60, 652},      {50, 669},      {40, 689},      {30, 713},       {20, 743},      {10, 784},      {8, 845},
    {8, 900},       {6, 913},       {6, 928},       {5, 945},        {4, 965},       {3, 990},       {2, 1020},
    {1, 1060},      {0, 1122},
};
constexpr int kStrictestThreshold = 1177;

struct M1Probe final : Probe {
    explicit M1Probe(Bytes features) : bytes(std::move(features)) {}

    const Bytes bytes;
};

PalStatus statusFor(m1::Status status) {
    return status == m1::Status::Ok ? PAL_STATUS_SUCCESS : palFail(PAL_STATUS_OS_ERROR);
}

uint32_t featureCount(ByteView bytes) {
    const m1::M1FeatureRecord features = m1::m1ReadTemplate(bytes).value();
    return static_cast<uint32_t>(features.minutiae.size() + features.singularPoints.size());
}

class M1Adapter final : public MatcherOps {
public:
    M1Adapter() {
        m1::m1Init();
        m1::m1SetParam(m1::kPairTableModeId, m1::kSmallPairTables, engine());
    }
    M1Adapter(const M1Adapter&) = delete;
    ~M1Adapter() override { m1::m1Cleanup(); }

    EngineKind kind() const override { return EngineKind::M1; }
    TemplateType templateType() const override { return TemplateType::M1; }
    std::string name() const override { return std::string(*m1::m1GetText(m1::kProductNameId)); }

    PalStatus setAccuracy(uint32_t accuracy) override {
        threshold_ = m1ThresholdFor(accuracy);
        return setParam(m1::kThresholdId, *threshold_);
    }

    PalStatus setParam(uint32_t id, uint32_t value) override {
        return statusFor(m1::m1SetParam(static_cast<int>(id), static_cast<int>(value), engine()));
    }

    Result<uint32_t> getParam(uint32_t id) override {
        const std::optional<int> value = m1::m1GetParam(static_cast<int>(id), engine().parameters);
        if (!value) return palFail(PAL_STATUS_OS_ERROR);
        return static_cast<uint32_t>(*value);
    }

    bool checkImage(const KsrImage& image) override { return extract(image).ok(); }

    Result<TemplatePtr> makeTemplate(const KsrImage& image) override {
        PAL_TRY_ASSIGN(Bytes bytes, extract(image));
        auto record = std::make_shared<TemplateRecord>(std::move(bytes));
        record->features = featureCount(record->data);
        return record;
    }

    Result<EnrollProgress> enroll(const KsrImage& image, TemplatePtr& record, EnrollOptions options) override {
        if (image.rows < kFewestEnrolRows && !options.anyHeight) return EnrollProgress::NeedsMore;
        PAL_TRY_ASSIGN(TemplatePtr sample, makeTemplate(image));
        if (samples_.size() == kSamples) samples_.clear();  // they were kept from the last enrolment
        samples_.push_back(std::move(sample));
        if (samples_.size() < kSamples) return EnrollProgress::NeedsMore;

        const Result<TemplatePtr> best = chooseBestSample();
        if (!options.keepSamples) samples_.clear();
        PAL_TRY_ASSIGN(record, best);
        return EnrollProgress::Done;
    }

    Result<ProbePtr> extractProbe(const KsrImage& image) override {
        return std::make_shared<M1Probe>(extract(image).valueOr(m1::m1WriteTemplate({}, {})));
    }

    Result<MatchResultRecord> identify(const Probe& anyProbe, TemplateList templates, SearchMode) override {
        const auto* const probe = dynamic_cast<const M1Probe*>(&anyProbe);
        if (!probe) return palFail(PAL_STATUS_INVALID_PARAMETER);
        uint32_t score = 0;
        for (uint32_t index = 0; index < templates.size(); ++index) {
            const TemplateRecord& candidate = *templates[index];
            const m1::Comparison comparison = m1::m1Match(probe->bytes, candidate.data, comparingEngine());
            score = static_cast<uint32_t>(comparison.score);
            if (comparison.status == m1::Status::Ok)
                return MatchResultRecord{index, score, candidate.userId, candidate.finger, true};
        }
        return MatchResultRecord{.score = score};
    }

    Result<MatchResultRecord> matchTemplates(const TemplateRecord& first, const TemplateRecord& second) override {
        const m1::Comparison comparison = m1::m1Match(first.data, second.data, comparingEngine());
        if (comparison.status != m1::Status::NoMatch) PAL_TRY(statusFor(comparison.status));
        return MatchResultRecord{.score = static_cast<uint32_t>(comparison.score),
                                 .userId = second.userId,
                                 .finger = second.finger,
                                 .matched = comparison.status == m1::Status::Ok};
    }

    Result<MergedTemplate> mergeTemplates(TemplateList templates) override {
        if (templates.size() != kSamples) return palFail(PAL_STATUS_INVALID_PARAMETER);
        m1::Generalization merged =
            m1::m1Generalize({templates[0]->data, templates[1]->data, templates[2]->data}, engine());
        PAL_TRY(statusFor(merged.status));
        const TemplateRecord& base = *templates[merged.baseIndex];
        const TemplatePtr record = ksrTemplateRecordDuplicate(base);
        record->type = base.type;
        record->data = std::move(merged.bytes);
        return MergedTemplate{record, static_cast<uint32_t>(merged.baseIndex)};
    }

    Result<TemplatePtr> importTemplate(ByteView data, uint32_t kind, uint32_t index) override {
        if (kind == kM1ImportBytes) return std::make_shared<TemplateRecord>(copyOf(data));
        if (kind != kM1ImportHeldSample) return TemplatePtr();
        if (index >= samples_.size()) return palFail(PAL_STATUS_INVALID_PARAMETER);
        return samples_[index];
    }

private:
    static m1::M1EngineState& engine() { return m1::m1GlobalState(); }

    // The threshold is the engine's, for the whole process, and another client's matcher may have set it since: each
    // comparison puts back the one of this matcher's client. The engines' lock keeps it until the comparison is over.
    m1::M1EngineState& comparingEngine() {
        if (threshold_) m1::m1SetParam(m1::kThresholdId, *threshold_, engine());
        return engine();
    }

    // A poor image still gives a template; whether it is good enough shows when it is compared.
    static Result<Bytes> extract(const KsrImage& image) {
        Bytes pixels = copyOf(image.picture());  // the engine overwrites them
        m1::Extraction extraction = m1::m1Extract(static_cast<int>(image.columns), static_cast<int>(image.rows), pixels,
                                                  m1::kResolution, engine().parameters);
        if (extraction.status != m1::Status::PoorImage) PAL_TRY(statusFor(extraction.status));
        return std::move(extraction.bytes);
    }

    // The mean score of a sample against the other two.
    uint32_t agreementOf(const TemplatePtr& sample) {
        uint32_t sum = 0;
        for (const TemplatePtr& other : samples_) {
            if (other == sample) continue;
            const Result<MatchResultRecord> result = matchTemplates(*sample, *other);
            if (!result.ok()) return 0;
            sum += result->score;
        }
        return sum / 2;
    }

    Result<TemplatePtr> chooseBestSample() {
        std::array<uint32_t, kSamples> agreements;
        std::ranges::transform(samples_, agreements.begin(),
                               [&](const TemplatePtr& sample) { return agreementOf(sample); });
        const auto best = std::ranges::max_element(agreements, {}, rankOf);  // the first of equal ranks
        if (*best < kLeastAgreement) return palFail(KSR_STATUS_ENROLL_FAILED);

        auto record = std::make_shared<TemplateRecord>(*samples_[best - agreements.begin()]);
        record->data.resize(std::max(record->data.size(), kShortestEnrolledData));
        record->finished = true;
        return record;
    }

    std::vector<TemplatePtr> samples_;
    std::optional<int> threshold_;  // of the client's accuracy; none until it is known
};

}  // namespace

std::unique_ptr<MatcherOps> m1AdapterSetup() { return std::make_unique<M1Adapter>(); }

int m1ThresholdFor(uint32_t accuracy) {
    for (const auto [bound, threshold] : kAccuracyThresholdTable) {
        if (accuracy > bound) return threshold;
    }
    return kStrictestThreshold;
}

}  // namespace ksr
