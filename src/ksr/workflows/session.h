// What the workflows that take swipes have in common: their sensor and storage, the application's progress callback,
// and the capture that survives a replug. A session lives on the stack of one call.
#pragma once

#include "client/sensor.h"
#include "dss/database.h"
#include "ksr/workflows.h"
#include "mss/matcher.h"

namespace ksr {

class WorkflowSession {
public:
    WorkflowSession(KsrSensor& itsSensor, DssAppStorage& storage, KsrExProgressCallback callback, void* context)
        : sensor(itsSensor), appStorage(storage), callback_(callback), context_(context) {}

    void report(uint32_t id, PalStatus status = PAL_STATUS_SUCCESS) const { send({id, status, 0, nullptr}); }

    template <class Data>
    void report(uint32_t id, PalStatus status, Data data) const {
        send({id, status, sizeof data, &data});
    }

    void showLed(uint32_t event) const;

    // Reports `announcement`, waits for a swipe however long it takes, and reports the image.
    // KSR_STATUS_WORKFLOW_CANCELLED, KSR_STATUS_SENSOR_LOST.
    Result<ImagePtr> takeSwipe(KsrExEventId announcement) const;

    // Whether ksrCancelExOperation was called since the session began.
    bool cancelled() const { return sensor.cancellations != cancellationsAtStart_; }

    KsrSensor& sensor;
    DssAppStorage& appStorage;

private:
    void send(const KsrEvent& event) const { callback_(static_cast<PalStatus>(event.status), context_, &event); }
    void reportImage(const KsrImage& image) const;

    const KsrExProgressCallback callback_;
    void* const context_;
    const uint32_t cancellationsAtStart_ = sensor.cancellations;
};

// Ends the running capture, and the workflow that is between two.
PalStatus ksrCancelExOperation(KsrSensor& sensor);

// The statuses of a sensor that is away all become KSR_STATUS_SENSOR_LOST.
constexpr PalStatus lostIfAway(PalStatus status) {
    const bool away = status == KSR_STATUS_SENSOR_NOT_READY || status == KSR_STATUS_SENSOR_NOT_OPEN;
    return away ? KSR_STATUS_SENSOR_LOST : status;
}

// Gives what `use` makes of a matcher that is opened for it on the sensor's client.
template <class Use>
std::invoke_result_t<Use, const MatcherPtr&> withMatcher(const KsrSensor& sensor, uint32_t type, Use&& use) {
    PAL_TRY_ASSIGN(const MatcherPtr matcher, mssOpen(sensor.client, type));
    auto outcome = use(matcher);
    palTolerate(mssClose(matcher));
    return outcome;
}

}  // namespace ksr
