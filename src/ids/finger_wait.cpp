/*
 * Keeps a finger-state request with sensor control and hands its reports to the capture one by
 * one, oldest first. The callback shares the report queue instead of pointing to the wait, so a
 * report may still arrive after the wait is destroyed.
 */
#include "ids/finger_wait.h"

#include "scs/sensor_settings.h"

namespace ksr {
namespace {

constexpr DwordSetting kFingerPollPeriod{kSensorKey, "fingerPollPeriod", 50};
constexpr uint32_t kCancelSilently = 1;

Millis fingerPollPeriod(const ScsSensor& sensor) {
    return scsSensorUsesInterruptEndpoint(sensor) ? 1 : kFingerPollPeriod.read();
}

}  // namespace

FingerWait::FingerWait(ScsSensor& sensor, ScsCaptureMode mode)
    : sensor_(sensor), request_{fingerPollPeriod(sensor), static_cast<uint32_t>(mode)} {
    queueFingerState();
}

FingerWait::~FingerWait() {
    palWorkItemCancel(sensor_.subsystem.queue, sequence_, kCancelSilently);
    sensor_.subsystem.queue.wake();
}

void FingerWait::queueFingerState() {
    const auto report = [reports = reports_, wake = sensor_.subsystem.wakeEvent](Result<ScsFingerState> state) {
        reports->push_back(state);
        wake->set();
    };
    sequence_ = scsSensorQueueFingerState(sensor_, request_, report);
}

std::optional<Result<ScsFingerState>> FingerWait::takeReport() {
    // The callback holds the second reference to the queue. A count of 1 thus means that the
    // request is gone and a new one is due; queuing one earlier would have two listening at once.
    if (reports_->empty()) {
        // Sensor control also stops listening when it hears that there is no finger.
        if (reports_.use_count() == 1) queueFingerState();
        return std::nullopt;
    }
    const Result<ScsFingerState> report = reports_->front();
    reports_->pop_front();
    return report;
}

}  // namespace ksr
