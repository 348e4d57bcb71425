/*
 * Turns each call on a matcher into a work item on one queue and blocks the caller until the
 * result arrives or the time is up. Arguments are checked first, on the caller's thread, so a bad
 * one costs no request. The engine work is a lambda that goes through `askEngine` to `request`;
 * only opening and closing take other paths. Results travel back by value, and what belongs to the
 * caller is written only after the wait.
 */
#include "mss/matcher.h"

#include "core/pump.h"
#include "mss/subsystem.h"

namespace ksr {
namespace {

// Also the unit in which the time for a search grows.
constexpr Millis kCallTimeout = 10000;
constexpr size_t kTemplatesPerTimeout = 16;

// One more call timeout for every 16 templates: 15 give 10000, 16 give 20000 and 100 give (6 + 1)
// * 10000 = 70000. The product is formed in 64 bits so that a huge list cannot wrap to a short
// wait, and the cap stays one below `kForever` so that the wait remains finite.
Millis searchTimeout(size_t templates) {
    const uint64_t timeout = (uint64_t{templates} / kTemplatesPerTimeout + 1) * kCallTimeout;
    return static_cast<Millis>(std::min<uint64_t>(timeout, kForever - 1));
}

// Runs `work` in the matcher service and waits for what it returns. It must hold its inputs by value.
template <class T, class Work>
Result<T> request(KsrSystem& system, MatcherRequest kind, Millis timeout, Work work) {
    // The body takes `work` and `done` out of this frame, since it may run after a timeout has
    // ended the call. It is not mutable, so `work` must be callable as const.
    return ksrCallAndWait<T>(system, timeout, [&](Completion<T> done) {
        auto body = [work = std::move(work), done = std::move(done)] { done(work()); };
        palWorkItemQueue(system.mss->queue, makeWorkItem(kind, std::move(body)));
        return PAL_STATUS_SUCCESS;
    });
}

// The same for work on a matcher's engine.
template <class T, class Use>
Result<T> askEngine(const MatcherPtr& matcher, MatcherRequest kind, Millis timeout, Use use) {
    return request<T>(matcher->system(), kind, timeout,
                      [matcher, use = std::move(use)] { return matcher->withEngine(use); });
}

// The matcher is judged before the inputs: with both a null matcher and a null image, the caller
// gets KSR_STATUS_UNKNOWN_MATCHER.
template <class... Inputs>
PalStatus checkCall(const MatcherPtr& matcher, const Inputs&... inputs) {
    PAL_TRY(mssMatcherCheck(matcher));
    return (inputs && ...) ? PAL_STATUS_SUCCESS : palFail(PAL_STATUS_INVALID_HANDLE);
}

// Refuses an empty list as well as one with a null entry, so that the engine gets at least one
// template and no gaps.
PalStatus checkList(TemplateList templates) {
    const bool whole = !templates.empty() && std::ranges::count(templates, nullptr) == 0;
    return whole ? PAL_STATUS_SUCCESS : palFail(PAL_STATUS_INVALID_PARAMETER);
}

// Carries the record along with a failed progress too, because a rejected image may still have
// begun one. A failure of the enclosing Result means instead that no answer came from the engine.
struct EnrolmentStep {
    Result<EnrollProgress> progress;
    TemplatePtr record;
};

}  // namespace

// There is no matcher to ask yet, so the client is checked instead and the engine is set up inside
// the request itself.
Result<MatcherPtr> mssOpen(const ClientPtr& client, uint32_t type) {
    PAL_TRY(ksrClientCheck(client));
    return request<MatcherPtr>(*client->system, MatcherRequest::Open, kCallTimeout,
                               [client, type] { return MatcherInstance::open(client, type); });
}

// Of two callers that both pass this check, the slower one is still refused by `queueClose`.
PalStatus mssClose(const MatcherPtr& matcher) {
    PAL_TRY(mssMatcherCheck(matcher));
    return ksrCallAndWait(matcher->system(), kCallTimeout,
                          [&](Completion<> done) { return matcher->queueClose(std::move(done)); });
}

Result<bool> mssCheckImage(const MatcherPtr& matcher, const ImagePtr& image) {
    PAL_TRY(checkCall(matcher, image));
    return askEngine<bool>(matcher, MatcherRequest::CheckImage, kCallTimeout,
                           [image](MatcherOps& ops) -> Result<bool> { return ops.checkImage(*image); });
}

Result<TemplatePtr> mssMakeTemplate(const MatcherPtr& matcher, const ImagePtr& image) {
    PAL_TRY(checkCall(matcher, image));
    return askEngine<TemplatePtr>(matcher, MatcherRequest::MakeTemplate, kCallTimeout,
                                  [image](MatcherOps& ops) { return ops.makeTemplate(*image); });
}

PalStatus mssAddImageToTemplate(const MatcherPtr& matcher, const ImagePtr& image, Enrolment& enrolment) {
    PAL_TRY(checkCall(matcher, image));
    // Works on a copy of the record pointer and never on `enrolment`, which may be gone by the
    // time a late request runs.
    const auto enroll = [image, soFar = enrolment.record](MatcherOps& ops) -> Result<EnrolmentStep> {
        TemplatePtr record = soFar;
        const Result<EnrollProgress> progress = ops.enroll(*image, record, {});
        return EnrolmentStep{progress, record};
    };
    // A timeout returns here and leaves `enrolment` as it was, even though the engine may still
    // process the image.
    PAL_TRY_ASSIGN(const EnrolmentStep step,
                   askEngine<EnrolmentStep>(matcher, MatcherRequest::AddImage, kCallTimeout, enroll));

    if (!step.progress.ok()) {
        // Only an unusable image lets the enrolment go on. Any other failure ends it, with the
        // record left at its value from before this step.
        const bool rejected = step.progress.status() == KSR_STATUS_IMAGE_UNUSABLE;
        enrolment.statusWord = rejected ? KSR_STATUS_MORE_IMAGES_NEEDED : KSR_STATUS_TEMPLATE_FAILED;
        // An enrolment that goes on keeps the record that the engine began with the rejected image.
        if (rejected) enrolment.record = step.record;
        return palFail(rejected ? KSR_STATUS_IMAGE_REJECTED : KSR_STATUS_ENROLL_FAILED);
    }
    const bool done = *step.progress == EnrollProgress::Done;
    enrolment = {step.record, done ? KSR_STATUS_TEMPLATE_COMPLETE : KSR_STATUS_MORE_IMAGES_NEEDED};
    return PAL_STATUS_SUCCESS;
}

Result<ProbePtr> mssExtractProbe(const MatcherPtr& matcher, const ImagePtr& image) {
    PAL_TRY(checkCall(matcher, image));
    return askEngine<ProbePtr>(matcher, MatcherRequest::ExtractProbe, kCallTimeout,
                               [image](MatcherOps& ops) { return ops.extractProbe(*image); });
}

Result<MatchResultRecord> mssIdentify(const MatcherPtr& matcher, const ProbePtr& probe,
                                      std::vector<TemplatePtr> templates, SearchMode mode) {
    PAL_TRY(checkCall(matcher, probe));
    PAL_TRY(checkList(templates));
    // Must come before the list is moved into the lambda, which leaves `templates` empty: 160
    // templates would then get 10000 instead of 110000.
    const Millis timeout = searchTimeout(templates.size());
    auto identify = [probe, list = std::move(templates), mode](MatcherOps& ops) {
        return ops.identify(*probe, list, mode);
    };
    return askEngine<MatchResultRecord>(matcher, MatcherRequest::Identify, timeout, std::move(identify));
}

// Extraction and search share one request and one timeout. If no probe can be extracted, that
// status is the result and the search does not start.
Result<MatchResultRecord> mssIdentify(const MatcherPtr& matcher, const ImagePtr& image,
                                      std::vector<TemplatePtr> templates, SearchMode mode) {
    PAL_TRY(checkCall(matcher, image));
    PAL_TRY(checkList(templates));
    const Millis timeout = searchTimeout(templates.size());
    auto identify = [image, list = std::move(templates), mode](MatcherOps& ops) -> Result<MatchResultRecord> {
        PAL_TRY_ASSIGN(const ProbePtr probe, ops.extractProbe(*image));
        return ops.identify(*probe, list, mode);
    };
    return askEngine<MatchResultRecord>(matcher, MatcherRequest::Identify, timeout, std::move(identify));
}

Result<std::vector<MatchResultRecord>> mssIdentifyRanked(const MatcherPtr& matcher, const ImagePtr& image,
                                                         std::vector<TemplatePtr> templates, size_t wanted) {
    using Ranking = std::vector<MatchResultRecord>;
    PAL_TRY(checkCall(matcher, image));
    PAL_TRY(checkList(templates));
    if (wanted == 0) return palFail(PAL_STATUS_INVALID_PARAMETER);
    const Millis timeout = searchTimeout(templates.size());
    auto rank = [image, list = std::move(templates), wanted](MatcherOps& ops) -> Result<Ranking> {
        PAL_TRY_ASSIGN(const ProbePtr probe, ops.extractProbe(*image));
        PAL_TRY_ASSIGN(Ranking ranking, ops.identifyRanked(*probe, list));
        // The minimum makes this only ever shorten the ranking. With 5 wanted and 3 results it
        // stays at 3, where a plain resize would add two default records that look like results
        // for template 0.
        ranking.resize(std::min(wanted, ranking.size()));
        return ranking;
    };
    return askEngine<Ranking>(matcher, MatcherRequest::IdentifyRanked, timeout, std::move(rank));
}

Result<MatchResultRecord> mssMatchTemplates(const MatcherPtr& matcher, const TemplatePtr& first,
                                            const TemplatePtr& second) {
    PAL_TRY(checkCall(matcher, first, second));
    // Compares a single pair, so the time for one call applies, without the growth that searches
    // get.
    return askEngine<MatchResultRecord>(
        matcher, MatcherRequest::MatchTemplates, kCallTimeout,
        [first, second](MatcherOps& ops) { return ops.matchTemplates(*first, *second); });
}

}  // namespace ksr
