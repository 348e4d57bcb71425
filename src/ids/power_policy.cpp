/*
 * Decides when a waiting sensor sinks to low power and which capture mode follows. init() reads
 * the settings and starts at normal power; update() then looks at the power source, the requested
 * state and the countdown, in that order. A switch of state goes through enter(), which leaves a
 * pending change for takeChange() to hand out once.
 */
#include "ids/power_policy.h"

#include "scs/sensor_settings.h"

namespace ksr {
namespace {

constexpr Millis kPowerSourceCheckPeriod = 1000;

}  // namespace

PalStatus PowerPolicyState::init() {
    PAL_TRY_ASSIGN(enabled_, scsSensorGetPowerPolicyEnable(sensor_));
    PAL_TRY_ASSIGN(staysAwake_, policyKeepsAwake());
    PAL_TRY_ASSIGN(const Millis usualTimeout, scsSensorGetPowerPolicyStateTimeout(sensor_));
    // A registry value overrides the sensor's own timeout; 0 from either means that the clock
    // never lowers the power.
    stateTimeout_ = palRegReadDword(kSensorKey, "powerPolicyStateTimeout", usualTimeout);
    PAL_TRY(scsSensorSetPowerState(sensor_, ScsPowerState::Normal));

    lastCheck_ = palTimeGetMs();
    // Comes before the calibration check, so the first change stays pending even when that check
    // turns the policy off.
    if (enabled_) enter(ScsPowerState::Normal);
    // A detector that could not be calibrated might never wake the sensor.
    if (scsSensorGetCalibrationOutcome(sensor_) != 0) enabled_ = false;
    return PAL_STATUS_SUCCESS;
}

void PowerPolicyState::update() {
    if (!enabled_) return;
    if (palTimeSince(lastCheck_) >= kPowerSourceCheckPeriod) followPowerSource();
    followRequest();
    // Waits until the last change has been taken, so that the clock cannot replace it unseen.
    if (!changePending_ && !lowPower() && countdown_ != 0 && palTimeSince(since_) > countdown_) {
        palTolerate(scsSensorSetPowerState(sensor_, ScsPowerState::LowPower));
        enter(ScsPowerState::LowPower);
    }
}

std::optional<ScsCaptureMode> PowerPolicyState::takeChange() {
    if (!std::exchange(changePending_, false)) return std::nullopt;
    return lowPower() ? ScsCaptureMode::WakeOnEvent : ScsCaptureMode::FingerDetect;
}

void PowerPolicyState::resumeCountdown() { countdown_ = staysAwake_ || lowPower() ? 0 : stateTimeout_; }

Result<bool> PowerPolicyState::policyKeepsAwake() const {
    PAL_TRY_ASSIGN(const ScsPowerPolicies policies, scsSensorGetPowerPolicies(sensor_));
    return (palPnpGetAcLineStatus() == AcLineStatus::Battery ? policies.dc : policies.ac) != 0;
}

void PowerPolicyState::followPowerSource() {
    lastCheck_ = palTimeGetMs();
    // If the policy cannot be read, the last answer holds and nothing changes.
    const bool keepsAwake = policyKeepsAwake().valueOr(staysAwake_);
    if (std::exchange(staysAwake_, keepsAwake) == keepsAwake) return;
    if (staysAwake_) {
        palTolerate(scsSensorSetPowerState(sensor_, ScsPowerState::Normal));
        enter(ScsPowerState::Normal);
    } else {
        // Counts from the switch: after an hour on mains, a timeout of 5000 still leaves the full
        // 5 seconds.
        since_ = palTimeGetMs();
        resumeCountdown();
    }
}

void PowerPolicyState::followRequest() {
    // A failed read counts as None, which leaves state and countdown alone.
    const ScsPowerState requested = scsSensorGetPowerState(sensor_).valueOr(ScsPowerState::None);
    if (requested == state_) {
        resumeCountdown();
    } else if (requested != ScsPowerState::None) {
        enter(requested);
    }
}

void PowerPolicyState::enter(ScsPowerState state) {
    state_ = state;
    since_ = palTimeGetMs();
    changePending_ = true;
    resumeCountdown();
}

}  // namespace ksr
