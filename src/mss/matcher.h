// The blocking calls on a matcher, for the exports and the workflows. include/ksr/matcher.h gives their statuses.
//
// Each posts one request to the matcher service and waits for it, so none can complete from inside a callback. A
// request shares ownership of its matcher, images and templates, and may outlive a caller that timed out. A null
// matcher is KSR_STATUS_UNKNOWN_MATCHER, and any other null object PAL_STATUS_INVALID_HANDLE.
#pragma once

#include "core/image.h"
#include "mss/matcher_instance.h"

namespace ksr {

// The matcher stays open, held by its client and its handle, until it is closed.
Result<MatcherPtr> mssOpen(const ClientPtr& client, uint32_t type);
PalStatus mssClose(const MatcherPtr& matcher);

// Whether a template can be made from the image.
Result<bool> mssCheckImage(const MatcherPtr& matcher, const ImagePtr& image);
Result<TemplatePtr> mssMakeTemplate(const MatcherPtr& matcher, const ImagePtr& image);

struct Enrolment {
    TemplatePtr record;  // null at first, and perhaps until it is complete
    PalStatus statusWord = KSR_STATUS_MORE_IMAGES_NEEDED;
};

// One step of an enrolment. The status word is brought up to date whenever the engine has seen the image, so also with
// KSR_STATUS_IMAGE_REJECTED and KSR_STATUS_ENROLL_FAILED; the record on success and with KSR_STATUS_IMAGE_REJECTED.
PalStatus mssAddImageToTemplate(const MatcherPtr& matcher, const ImagePtr& image, Enrolment& enrolment);

// To search several lists with one image, extract its probe once and identify with that.
Result<ProbePtr> mssExtractProbe(const MatcherPtr& matcher, const ImagePtr& image);
Result<MatchResultRecord> mssIdentify(const MatcherPtr& matcher, const ProbePtr& probe,
                                      std::vector<TemplatePtr> templates, SearchMode mode);
Result<MatchResultRecord> mssIdentify(const MatcherPtr& matcher, const ImagePtr& image,
                                      std::vector<TemplatePtr> templates, SearchMode mode);

// The `wanted` best results, or one for each template if those are fewer. Engine M3 only.
Result<std::vector<MatchResultRecord>> mssIdentifyRanked(const MatcherPtr& matcher, const ImagePtr& image,
                                                         std::vector<TemplatePtr> templates, size_t wanted);

// Engine M1 only.
Result<MatchResultRecord> mssMatchTemplates(const MatcherPtr& matcher, const TemplatePtr& first,
                                            const TemplatePtr& second);

// The matcher's name, narrow or wide, with its terminator. PAL_STATUS_INVALID_PARAMETER when that does not fit.
template <class Char>
PalStatus mssCopyName(const MatcherInstance& matcher, std::span<Char> buffer) {
    if (buffer.size() <= matcher.name().size()) return palFail(PAL_STATUS_INVALID_PARAMETER);
    *std::ranges::copy(matcher.name(), buffer.begin()).out = 0;
    return PAL_STATUS_SUCCESS;
}

}  // namespace ksr
