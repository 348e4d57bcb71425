#include "ksr/workflows/enroll_loop.h"

#include "client/capture.h"
#include "client/sensor_state.h"
#include "ksr/led.h"
#include "ksr/workflows/match.h"
#include "pal/event_log.h"
#include "scs/security/auth_record.h"
#include "scs/sensor_info.h"

namespace ksr {
namespace {

constexpr uint32_t kMostCaptures = 12;
constexpr uint32_t kStrictCaptures = 5;  // after these, a swipe with lesser flaws will do
constexpr uint32_t kEnrollFailedEvent = 0xC0010007;

uint32_t captureLimitOf(const KsrClient& client) {
    const auto wanted = static_cast<uint32_t>(client.parameter(KSR_PARAM_ENROLL_CAPTURES));
    return wanted >= 1 && wanted <= kMostCaptures ? wanted : kMostCaptures;
}

// Keeps the sensor awake from one swipe to the next.
class EnrollMode {
public:
    explicit EnrollMode(KsrSensor& sensor) : sensor_(sensor), saved_(ksrSensorGetPowerPolicies(sensor)) {
        constexpr ScsPowerPolicies kAwake{KSR_POWER_POLICY_STAY_AWAKE, KSR_POWER_POLICY_STAY_AWAKE};
        if (saved_.ok()) palTolerate(ksrSensorSetPowerPolicies(sensor_, kAwake));
        ksrSensorSetEnrollFlag(sensor_, true);
    }
    EnrollMode(const EnrollMode&) = delete;

    ~EnrollMode() {
        if (saved_.ok()) palTolerate(ksrSensorSetPowerPolicies(sensor_, *saved_));
        ksrSensorSetEnrollFlag(sensor_, false);
    }

private:
    KsrSensor& sensor_;
    const Result<ScsPowerPolicies> saved_;
};

// Offers the engine new swipes while it may take them, and then the usable ones again in turn.
class TemplateBuilder {
public:
    TemplateBuilder(const WorkflowSession& session, MatcherPtr matcher)
        : session_(session), matcher_(std::move(matcher)) {}

    Result<TemplatePtr> build() {
        while (enrolment_.statusWord != KSR_STATUS_TEMPLATE_COMPLETE) {
            PAL_TRY(captures_ < captureLimit_ ? offerNewSwipe() : offerKeptImage());
        }
        return enrolment_.record;
    }

    const ImagePtr& lastOffered() const { return lastOffered_; }
    // Of its last swipe, usable or not; 0 for an image that no capture numbered.
    uint64_t lastCapture() const { return lastCapture_; }

private:
    PalStatus offerNewSwipe() {
        ++captures_;
        PAL_TRY_ASSIGN(const ImagePtr image, session_.takeSwipe(KSR_EX_EVENT_ENROLL_SWIPE));
        lastCapture_ = image->capture ? image->capture->number : 0;
        quality_ = image->quality;
        if (!ksrImageObjectIsUsable(*image, captures_ <= kStrictCaptures)) return rejectSwipe();
        unusableInRow_ = 0;
        kept_.push_back(image);
        return offer(image);
    }

    PalStatus rejectSwipe() {
        ++unusableInRow_;
        session_.showLed(KSR_LED_ENROLLMENT_SWIPE_REJECTED);
        reportProgress(true);
        const bool hopeless = kept_.empty() && unusableInRow_ == unusableLimit_;
        return hopeless ? palFail(KSR_STATUS_TOO_MANY_POOR_SWIPES) : PAL_STATUS_SUCCESS;
    }

    PalStatus offerKeptImage() {
        // The engine has refused each of them since it last took one, and would do so again.
        if (refusedInRow_ >= kept_.size()) return palFail(KSR_STATUS_ENROLL_FAILED);
        ++refusedInRow_;
        return offer(kept_[reuses_++ % kept_.size()]);
    }

    PalStatus offer(const ImagePtr& image) {
        if (accepted_ > captureLimit_) return palFail(KSR_STATUS_ENROLL_FAILED);
        lastOffered_ = image;
        const PalStatus status = mssAddImageToTemplate(matcher_, image, enrolment_);
        if (status == PAL_STATUS_SUCCESS) {
            ++accepted_;
            refusedInRow_ = 0;
        }
        reportProgress(enrolment_.statusWord == KSR_STATUS_TEMPLATE_FAILED);
        return status == KSR_STATUS_ENROLL_FAILED ? palFail(status) : PAL_STATUS_SUCCESS;
    }

    void reportProgress(bool rejected) const {
        constexpr uint32_t kPercentPerImage = 25;
        constexpr uint32_t kAlmostDone = 75;
        const bool done = enrolment_.statusWord == KSR_STATUS_TEMPLATE_COMPLETE;
        session_.report(KSR_EX_EVENT_ENROLL_PROGRESS, PAL_STATUS_INVALID_PARAMETER,
                        KsrExProgress{.quality = static_cast<int32_t>(quality_),
                                      .rejected = rejected ? KSR_EX_SWIPE_REJECTED : 0,
                                      .captures = captures_,
                                      .rejectedInRow = unusableInRow_,
                                      .percent = done ? 100 : std::min(accepted_ * kPercentPerImage, kAlmostDone)});
    }

    const WorkflowSession& session_;
    const MatcherPtr matcher_;
    const uint32_t captureLimit_ = captureLimitOf(*session_.sensor.client);
    const uint32_t unusableLimit_ =
        static_cast<uint32_t>(session_.sensor.client->parameter(KSR_PARAM_ENROLL_UNUSABLE_LIMIT));

    Enrolment enrolment_{.statusWord = KSR_STATUS_TEMPLATE_FAILED};
    std::vector<ImagePtr> kept_;
    ImagePtr lastOffered_;
    uint64_t lastCapture_ = 0;
    uint32_t quality_ = 0;  // of the last swipe
    uint32_t captures_ = 0;
    uint32_t accepted_ = 0;
    uint32_t unusableInRow_ = 0;
    size_t reuses_ = 0;
    size_t refusedInRow_ = 0;  // of the images that were offered again
};

// The swipes that made the template are its user's: a token may follow the last of them, as it follows a match, while
// no other capture has come after it.
// The key block that the store left with the user vouches for them too, with the time it has.
void armMatch(const KsrSensor& sensor, const DssAppStorage& appStorage, ByteView userId, ByteView packed,
              uint64_t capture) {
    if (!scsSensorIsSecureDataMode(*sensor.scs)) return;
    palTolerate(scsSensorSetMatchContext(*sensor.scs, packed, std::nullopt, capture));
    const Result<SecretBytes> place = ksrKeyBlockPlaceOf(appStorage);
    if (place.ok() && ksrSensorKeyBlockOf(sensor, userId, *place).ok()) {
        palTolerate(ksrSensorKeyBlockJoinMatch(sensor));
    }
}

PalStatus enroll(const WorkflowSession& session, uint32_t matcherType, const Enrollee& enrollee, uint32_t finger) {
    KsrSensor& sensor = session.sensor;
    PAL_TRY(ksrUseAppStorage(sensor, session.appStorage));

    ksrExForgetMatch(sensor);  // the swipes to come are not those of the last verification
    return withMatcher(sensor, matcherType, [&](const MatcherPtr& matcher) {
        const EnrollMode mode(sensor);
        TemplateBuilder builder(session, matcher);
        PAL_TRY_ASSIGN(const TemplatePtr record, builder.build());

        // The image that completed the template may be older than the last swipe, when the captures ran out.
        const MatchQuery duplicate{.byEngineAlone = true};
        const PalStatus known =
            ksrExMatchUsers(sensor, matcher, session.appStorage, builder.lastOffered(), duplicate).status();
        if (known == PAL_STATUS_SUCCESS) return palFail(KSR_STATUS_ALREADY_ENROLLED);
        if (known != KSR_STATUS_NO_MATCH) return palFail(known);
        record->finger = finger;
        PAL_TRY_ASSIGN(const SecretBytes packed, ksrExStoreTemplate(sensor, session.appStorage, enrollee, *record));
        armMatch(sensor, session.appStorage, enrollee.userId, packed, builder.lastCapture());
        return PAL_STATUS_SUCCESS;
    });
}

}  // namespace

PalStatus ksrExEnrollLoop(const WorkflowSession& session, uint32_t matcherType, const Enrollee& enrollee,
                          uint32_t finger) {
    const PalStatus status = lostIfAway(enroll(session, matcherType, enrollee, finger));
    const bool enrolled = status == PAL_STATUS_SUCCESS;
    session.report(KSR_EX_EVENT_ENROLL_DONE, status);
    session.showLed(enrolled ? KSR_LED_ENROLLMENT_SWIPE_ACCEPTED : KSR_LED_ENROLLMENT_SWIPE_REJECTED);
    if (!enrolled && status != KSR_STATUS_WORKFLOW_CANCELLED) {
        palEventLog(PAL_EVENTLOG_ERROR, kEnrollFailedEvent, "Result:0x%08X", status);
    }
    return status;
}

}  // namespace ksr
