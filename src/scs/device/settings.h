// The settings and state words of one device. Any thread may use them, and each is read and written whole.
#pragma once

#include <atomic>

#include "pal/clock.h"
#include "pal/locked.h"
#include "pal/settings.h"

namespace ksr {

inline constexpr DwordSetting kUseInterruptEndpoint{kSensorKey, "useInterruptEndpoint", 1};

enum class ScsPowerState : uint32_t { None = 0, Normal = 1, LowPower = 2 };
enum class ScsReinitReason : uint8_t { None = 0, Resumed = 1, Reattached = 2 };

// On mains and on battery: 0 lets a waiting capture sink to low power, 1 keeps it at normal power.
struct ScsPowerPolicies {
    uint32_t ac = 0;
    uint32_t dc = 0;
};

inline constexpr uint32_t kUncalibratedWoeThreshold = 16;

// A wake-on-event threshold, and what false wakes have added to it.
struct ScsWakeThreshold {
    std::atomic<uint32_t> value = 0;
    std::atomic<uint32_t> offset = 0;
};

// A recovery that a setting allows and the application may override.
struct ScsRecoverySwitch {
    std::atomic<bool> configured = false;
    std::atomic<bool> effective = false;

    void disable(bool disabled) { effective = configured && !disabled; }
};

struct ScsDeviceSettings {
    // The keys that choose a configuration set.
    std::atomic<uint32_t> flexId = 0;
    std::atomic<uint32_t> soClock = 0;
    std::atomic<uint32_t> swipeSpeed = 0;
    std::atomic<uint32_t> bitDepth = 0;

    std::atomic<bool> useInterruptEndpoint = false;
    std::atomic<bool> useSelectiveSuspend = false;
    std::atomic<Millis> selectiveSuspendTimeout = 0;

    std::atomic<bool> powerPolicyEnable = false;
    Locked<ScsPowerPolicies> powerPolicies;
    std::atomic<Millis> powerPolicyStateTimeout = 0;
    std::atomic<ScsPowerState> requestedPowerState = ScsPowerState::None;

    std::atomic<uint32_t> woeType = 0;       // 0 to 2; 0: the sensor cannot wake on an event
    std::atomic<bool> alternateWoe = false;  // it wakes on variance instead
    ScsWakeThreshold woe{kUncalibratedWoeThreshold};
    ScsWakeThreshold wovar;
    std::atomic<uint32_t> defaultWoeThreshold = kUncalibratedWoeThreshold;
    std::atomic<uint32_t> fingerDetectOffset = 0;
    std::atomic<uint32_t> baselineVariance = 0;

    ScsRecoverySwitch resetRecovery;
    ScsRecoverySwitch esdRecovery;
    std::atomic<ScsReinitReason> reinitReason = ScsReinitReason::None;
};

}  // namespace ksr
