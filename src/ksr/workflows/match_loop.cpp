#include "ksr/workflows/match_loop.h"

#include "client/capture.h"
#include "client/pre_boot.h"
#include "ksr/led.h"
#include "ksr/workflows/match.h"
#include "pal/event_log.h"

namespace ksr {
namespace {

// All in which a verification and an identification end differently.
struct Ending {
    KsrExEventId event;
    uint32_t loggedEvent;
    PalStatus noMatch;
};

constexpr Ending kVerification{KSR_EX_EVENT_VERIFY_DONE, 0x80010005, KSR_STATUS_NOT_VERIFIED};
constexpr Ending kIdentification{KSR_EX_EVENT_IDENTIFY_DONE, 0x80010006, KSR_STATUS_NOT_IDENTIFIED};

constexpr uint32_t kPreBootUpdateFailedEvent = 0x80010027;

Result<Match> captureAndMatch(const WorkflowSession& session, uint32_t matcherType, const MatchQuery& query) {
    KsrSensor& sensor = session.sensor;
    PAL_TRY(ksrUseAppStorage(sensor, session.appStorage));
    if (ksrUpdateEFIImage(sensor.shared_from_this()) != PAL_STATUS_SUCCESS) {
        palEventLog(PAL_EVENTLOG_WARNING, kPreBootUpdateFailedEvent);
    }

    // What an earlier swipe proved ends with the next, also with one that never reaches the matcher.
    ksrExForgetMatch(sensor);
    return withMatcher(sensor, matcherType, [&](const MatcherPtr& matcher) -> Result<Match> {
        ksrSensorSetEnrollFlag(sensor, false);
        PAL_TRY_ASSIGN(const ImagePtr image, session.takeSwipe(KSR_EX_EVENT_MATCH_SWIPE));
        if (!ksrImageObjectIsUsable(*image, false)) return palFail(KSR_STATUS_POOR_SWIPE);
        return ksrExMatchUsers(sensor, matcher, session.appStorage, image, query);
    });
}

PalStatus verdictFor(const KsrSensor& sensor, PalStatus status) {
    const bool pulled = status == KSR_STATUS_WORKFLOW_CANCELLED && scsSensorCheck(*sensor.scs) != PAL_STATUS_SUCCESS;
    return pulled || status == PAL_STATUS_SENSOR_NOT_FOUND ? KSR_STATUS_SENSOR_LOST : lostIfAway(status);
}

KsrBuffer lend(SecretBytes& bytes) { return {static_cast<uint32_t>(bytes.size()), bytes.data()}; }

void reportMatch(const WorkflowSession& session, KsrExEventId event, Match& match) {
    KsrExMatchRecord record{match.finger, lend(match.userId), match.payload.key, lend(match.payload.data)};
    if (event == KSR_EX_EVENT_VERIFY_DONE) return session.report(event, PAL_STATUS_SUCCESS, record);
    session.report(event, PAL_STATUS_SUCCESS, KsrExMatchList{1, &record});
}

}  // namespace

PalStatus ksrExMatchLoop(const WorkflowSession& session, uint32_t matcherType, std::optional<ByteView> userId,
                         uint32_t payloadKey) {
    const Ending& ending = userId ? kVerification : kIdentification;
    Result<Match> match = captureAndMatch(session, matcherType, {userId, payloadKey});
    if (match.ok()) {
        reportMatch(session, ending.event, *match);
        session.showLed(KSR_LED_SWIPE_ACCEPTED);
        return PAL_STATUS_SUCCESS;
    }

    const PalStatus status = verdictFor(session.sensor, match.status());
    session.report(ending.event, status);
    if (status != KSR_STATUS_WORKFLOW_CANCELLED) {
        palEventLog(PAL_EVENTLOG_WARNING, ending.loggedEvent, "Result:0x%08X", status);
    }
    session.showLed(KSR_LED_SWIPE_REJECTED);
    return palFail(status == KSR_STATUS_NO_MATCH ? ending.noMatch : status);
}

}  // namespace ksr
