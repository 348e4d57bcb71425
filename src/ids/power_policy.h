// The power policy of one capture: a sensor that has waited long for a finger, or is told to, sinks to low power and
// lets the finger wake it. Pumping thread only.
#pragma once

#include "scs/capture/get_print.h"

namespace ksr {

class PowerPolicyState {
public:
    explicit PowerPolicyState(ScsSensor& sensor) : sensor_(sensor) {}

    // At normal power. Where policies are on, that is itself a pending change: they choose the mode, not the client.
    PalStatus init();
    // Follows the power source, the application's requests and the clock.
    void update();

    bool enabled() const { return enabled_; }
    void disable() { enabled_ = changePending_ = false; }

    bool changePending() const { return changePending_; }
    // The mode that is due, once for each change.
    std::optional<ScsCaptureMode> takeChange();
    bool lowPower() const { return state_ == ScsPowerState::LowPower; }

    // While a finger is on the sensor it stays as it is.
    void stopCountdown() { countdown_ = 0; }
    void resumeCountdown();

private:
    Result<bool> policyKeepsAwake() const;
    void followPowerSource();
    void followRequest();
    void enter(ScsPowerState state);

    ScsSensor& sensor_;
    bool enabled_ = false;
    bool staysAwake_ = false;  // by the policy of the present power source
    ScsPowerState state_ = ScsPowerState::Normal;
    bool changePending_ = false;
    Millis stateTimeout_ = 0;
    Millis countdown_ = 0;  // from `since_` to low power; 0: never
    Millis since_ = 0;
    Millis lastCheck_ = 0;
};

}  // namespace ksr
