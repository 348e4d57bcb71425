// What the matcher service asks of an engine. Each engine has an adapter that implements it.
//
// An adapter's constructor starts its engine and its destructor releases it. All calls on all adapters, those two
// included, are made under one lock (mss/matcher_instance.h), so adapters and engines need none of their own.
#pragma once

#include <string>

#include "mss/match_result.h"
#include "mss/template_record.h"

namespace ksr {

struct KsrImage;

enum class EngineKind : uint32_t { M1 = 1, M3 = 4 };

enum class SearchMode : uint32_t { BestMatch = 1, FirstMatch = 2 };

using TemplateList = std::span<const TemplatePtr>;  // none is null

// The features of one image in an engine's own form. Extraction is the costly half of an identification, so whoever
// searches several lists keeps the probe. It holds plain data only: it may outlive its adapter and die on any thread.
class Probe {
public:
    virtual ~Probe() = default;
};

using ProbePtr = std::shared_ptr<const Probe>;

struct EnrollOptions {
    bool anyHeight = false;    // take an image that has fewer rows than the engine asks for
    bool keepSamples = false;  // hold on to what the enrolment collected, for importTemplate
};

enum class EnrollProgress { NeedsMore, Done };

struct MergedTemplate {
    TemplatePtr record;
    uint32_t baseIndex = 0;  // the template whose coordinates the result has
};

class MatcherOps {
public:
    virtual ~MatcherOps() = default;

    virtual EngineKind kind() const = 0;
    virtual TemplateType templateType() const = 0;
    virtual std::string name() const = 0;

    // `accuracy` is the client's parameter. The engines read it in opposite senses.
    virtual PalStatus setAccuracy(uint32_t accuracy) = 0;

    // Whether a template can be made from the image.
    virtual bool checkImage(const KsrImage& image) = 0;
    virtual Result<TemplatePtr> makeTemplate(const KsrImage& image) = 0;

    // Adds one image to the enrolment. `record` is the caller's template so far, null at first; the adapter may fill it
    // or put another in its place. KSR_STATUS_IMAGE_UNUSABLE asks for a better image; any other failure is final.
    virtual Result<EnrollProgress> enroll(const KsrImage& image, TemplatePtr& record, EnrollOptions options) = 0;

    virtual Result<ProbePtr> extractProbe(const KsrImage& image) = 0;
    // Finding no match is a success. Another engine's probe is PAL_STATUS_INVALID_PARAMETER.
    virtual Result<MatchResultRecord> identify(const Probe& probe, TemplateList templates, SearchMode mode) = 0;

    // Makes a template from features that the engine extracted earlier; each adapter says what `kind` selects.
    virtual Result<TemplatePtr> importTemplate(ByteView data, uint32_t kind, uint32_t index) = 0;

    // The rest is optional.

    // One result for each template, the best first.
    virtual Result<std::vector<MatchResultRecord>> identifyRanked(const Probe&, TemplateList) { return unsupported(); }
    virtual Result<MatchResultRecord> matchTemplates(const TemplateRecord&, const TemplateRecord&) {
        return unsupported();
    }
    virtual Result<MergedTemplate> mergeTemplates(TemplateList) { return unsupported(); }
    virtual PalStatus setParam(uint32_t /*id*/, uint32_t /*value*/) { return unsupported(); }
    virtual Result<uint32_t> getParam(uint32_t /*id*/) { return unsupported(); }

private:
    static PalStatus unsupported() { return palFail(PAL_STATUS_NOT_SUPPORTED); }
};

}  // namespace ksr
