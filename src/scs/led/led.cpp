#include "scs/led/led.h"

#include "scs/config/patches.h"
#include "scs/led/led_config.h"
#include "scs/led/led_programs.h"

namespace ksr {
namespace {

constexpr Millis kPauseBeforeReady = 100;
constexpr Millis kPauseAfterEvent = 150;
constexpr uint32_t kRotatedPortsConfigIndex = 11;

std::optional<size_t> slotOf(uint32_t event) {
    if (event < KSR_LED_READY_FOR_SWIPE || event > KSR_LED_INDICATOR || event == KSR_LED_IDLE) return std::nullopt;
    return event - KSR_LED_READY_FOR_SWIPE - (event > KSR_LED_IDLE ? 1 : 0);
}

Result<size_t> configurableSlotOf(uint32_t event) {
    const std::optional<size_t> slot = slotOf(event);
    if (!slot || *slot == kIndicatorSlot) return palFail(PAL_STATUS_INVALID_PARAMETER);
    return *slot;
}

ScsWorkItemId workItemOf(uint32_t event) {
    switch (event) {
        case KSR_LED_ENROLLMENT_SWIPE_ACCEPTED: return ScsWorkItemId::LedEnrollAccepted;
        case KSR_LED_ENROLLMENT_SWIPE_REJECTED: return ScsWorkItemId::LedEnrollRejected;
        case KSR_LED_SWIPE_ACCEPTED: return ScsWorkItemId::LedIdentifyAccepted;
        case KSR_LED_SWIPE_REJECTED: return ScsWorkItemId::LedIdentifyRejected;
        case KSR_LED_IDLE: return ScsWorkItemId::LedProcessIdle;
        case KSR_LED_INDICATOR: return ScsWorkItemId::LedIndicatorOverride;
        default: return ScsWorkItemId::LedActivate;
    }
}

// Runs `body` on the handle's LED state, on the pumping thread, unless the feature is off.
template <class Body>
PalStatus withLeds(ScsSensor& sensor, Body&& body) {
    if (!scsLedIsFeatureEnabled()) return PAL_STATUS_SUCCESS;
    return scsRun(sensor.subsystem, [&] { return palGuarded([&] { return body(sensor.led); }); });
}

LedEventPattern& indicatorOf(ScsLedState& state) { return state.config.patterns[kIndicatorSlot]; }

ScsCommandRequest play(ScsLedState& state, const SensorDevice& device, const LedShow& show) {
    const bool off = show.event == KSR_LED_IDLE || show.pattern.duration == 0 || show.pattern.dutyCycle == 0;
    state.played = off ? LedShow{} : show;
    state.startTick = palTimeGetMs();
    state.sequenceDone = false;

    const std::optional<LedEventPattern> pattern = off ? std::nullopt : std::optional(show.pattern);
    if (device.tulmarFirmware) return scsBuildLedEx(scsLedBuildLedExParams(pattern));
    if (device.isPelmo()) {
        return scsBuildLedEx2(scsLedBuildLedEx2Params(pattern, kLedConfigIndex.read() == kRotatedPortsConfigIndex));
    }
    return scsBuildLed(scsLedBuildLedParams(pattern, device.family, state.config.activeHigh));
}

// While a capture holds the sensor this fails, and the capture shows the event instead.
PalStatus scsLedWorkItemStep(ScsSensor& sensor, uint32_t event) {
    if (kUseLedGetprintPatch.read() != 1) return PAL_STATUS_SUCCESS;
    return scsOnDevice(sensor, [&](SensorDevice& device) {
        if (device.capture.locked) return KSR_STATUS_SENSOR_BUSY;
        PAL_TRY(scsSensorLoadCapturePatch(sensor, {.leds = true}));
        sensor.led.currentEvent = event;
        return scsSensorCommand(sensor, play(sensor.led, device, scsLedShowFor(sensor.led, event)));
    });
}

void note(ScsLedState& state, uint32_t event) {
    state.currentEvent = event;
    if (event == KSR_LED_READY_FOR_SWIPE) {
        state.active = true;
        state.sequenceDone = false;
    } else if (event == KSR_LED_IDLE) {
        state.active = state.replaying = false;
        state.sequenceDone = true;
        indicatorOf(state).duration = 0;
    } else if (event == KSR_LED_INDICATOR) {
        state.sequenceDone = true;
    }
}

}  // namespace

PalStatus scsLedSetEvent(ScsSensor& sensor, uint32_t event) {
    if (!scsLedIsFeatureEnabled()) return PAL_STATUS_SUCCESS;
    if (scsSensorCheck(sensor) != PAL_STATUS_SUCCESS) return palFail(PAL_STATUS_FAILED);
    if (event != KSR_LED_IDLE && !slotOf(event)) return palFail(PAL_STATUS_INVALID_PARAMETER);

    // "Ready for swipe" is not sent from here: it goes out with the next capture.
    const bool withCapture = event == KSR_LED_READY_FOR_SWIPE;
    if (withCapture) palSleep(kPauseBeforeReady);
    PAL_TRY(withLeds(sensor, [&](ScsLedState& state) {
        note(state, event);
        if (withCapture) return sensor.subsystem.wakeEvent->set();
        scsPost(sensor.subsystem, workItemOf(event),
                [held = sensor.shared_from_this(), event] { palTolerate(scsLedWorkItemStep(*held, event)); });
    }));
    if (!withCapture) palSleep(kPauseAfterEvent);
    return PAL_STATUS_SUCCESS;
}

PalStatus scsLedEventConfig(ScsSensor& sensor, uint32_t event, const KsrLedPattern& given) {
    return withLeds(sensor, [&](ScsLedState& state) {
        PAL_TRY_ASSIGN(const size_t slot, configurableSlotOf(event));
        LedEventPattern& pattern = state.config.patterns[slot];
        pattern.duration = std::min(given.duration, kLongestDuration);
        pattern.blinkRate = clampBlinkRate(given.blinkRate, pattern.durationMs() / 2);  // at least two blinks
        takeUpTo(kFullPercent, pattern.dutyCycle, given.dutyCycle);
        if (given.size == KSR_LED_PATTERN_WITH_BRIGHTNESS) {
            pattern.rampSteps = std::min(given.rampSteps, kMostRampSteps);
            takeUpTo(kFullPercent, pattern.lowBrightness, given.lowBrightness);
            takeUpTo(kFullPercent, pattern.highBrightness, given.highBrightness);
        }
        if (event == KSR_LED_READY_FOR_SWIPE && pattern.duration == 0) state.active = false;
        return PAL_STATUS_SUCCESS;
    });
}

PalStatus scsLedEventGetConfig(ScsSensor& sensor, uint32_t event, KsrLedPattern& out) {
    return withLeds(sensor, [&](ScsLedState& state) {
        PAL_TRY_ASSIGN(const size_t slot, configurableSlotOf(event));
        const LedEventPattern& pattern = state.config.patterns[slot];
        out.blinkRate = pattern.blinkRate;
        out.dutyCycle = pattern.dutyCycle;
        out.duration = pattern.duration;
        if (out.size == KSR_LED_PATTERN_WITH_BRIGHTNESS) {
            out.rampSteps = pattern.rampSteps;
            out.lowBrightness = pattern.lowBrightness;
            out.highBrightness = pattern.highBrightness;
        }
        return PAL_STATUS_SUCCESS;
    });
}

PalStatus scsLedResetPatterns(ScsSensor& sensor) {
    return withLeds(sensor, [](ScsLedState& state) {
        LedPatterns patterns = scsLedGetDefaultSet().patterns;
        for (size_t slot = 0; slot < patterns.size(); ++slot) {
            patterns[slot].ledPortIndex = state.config.patterns[slot].ledPortIndex;
        }
        state.config.patterns = patterns;
    });
}

PalStatus scsLedSavePatterns(ScsSensor& sensor) {
    return withLeds(sensor, [](ScsLedState& state) { return scsLedStorePatterns(state.config.patterns); });
}

PalStatus scsLedGetIndicatorStatus(ScsSensor& sensor, uint32_t& on) {
    return withLeds(sensor, [&](ScsLedState& state) { on = scsLedSecondsLeft(state) > 0; });
}

PalStatus scsLedRestoreIndicatorPattern(ScsSensor& sensor) {
    return withLeds(sensor,
                    [&](ScsLedState& state) { indicatorOf(state) = sensor.subsystem.led.patterns[kIndicatorSlot]; });
}

PalStatus scsLedGetIndicatorOverride(ScsSensor& sensor, KsrLedOverride& record) {
    return withLeds(sensor, [&](ScsLedState& state) {
        const LedEventPattern& played = state.played.pattern;
        const bool normal = played.ledPortIndex == state.config.normalPort;
        if (state.played.event == 0 || played.duration == 0 ||
            (!normal && played.ledPortIndex != state.config.attentionPort)) {
            record = {};
            return palFail(PAL_STATUS_FAILED);
        }
        record = {record.size,
                  scsLedSecondsLeft(state) > 0,
                  normal ? KSR_LED_NORMAL : KSR_LED_ATTENTION,
                  played.blinkRate,
                  played.dutyCycle,
                  played.duration};
        return PAL_STATUS_SUCCESS;
    });
}

PalStatus scsLedSetIndicatorOverride(ScsSensor& sensor, const KsrLedOverride& record) {
    return withLeds(sensor, [&](ScsLedState& state) {
        LedEventPattern& indicator = indicatorOf(state);
        if (record.on == 0 || record.kind == KSR_LED_NO_OVERRIDE) {
            indicator.duration = 0;
            return PAL_STATUS_SUCCESS;
        }
        if (record.kind != KSR_LED_NORMAL && record.kind != KSR_LED_ATTENTION) return palFail(PAL_STATUS_FAILED);
        indicator.ledPortIndex = record.kind == KSR_LED_NORMAL ? state.config.normalPort : state.config.attentionPort;
        indicator.highBrightness = scsLedOverrideBrightness(record.kind, indicator.highBrightness);
        indicator.duration = std::min(record.duration, kLongestDuration);
        indicator.blinkRate = clampBlinkRate(record.blinkRate, indicator.durationMs());
        takeUpTo(kFullPercent, indicator.dutyCycle, record.dutyCycle);
        return PAL_STATUS_SUCCESS;
    });
}

PalStatus scsLedGetIndicatorBrightness(ScsSensor& sensor, uint32_t& percent) {
    return withLeds(sensor, [&](ScsLedState& state) { percent = indicatorOf(state).highBrightness; });
}

PalStatus scsLedSetIndicatorBrightness(ScsSensor& sensor, uint32_t percent) {
    return withLeds(sensor, [&](ScsLedState& state) {
        if (percent > kFullPercent) return palFail(PAL_STATUS_INVALID_PARAMETER);
        indicatorOf(state).highBrightness = percent;
        return PAL_STATUS_SUCCESS;
    });
}

LedShow scsLedShowFor(const ScsLedState& state, uint32_t event) {
    const std::optional<size_t> slot = slotOf(event);
    return {event, slot ? state.config.patterns[*slot] : LedEventPattern{}};
}

uint32_t scsLedSecondsLeft(const ScsLedState& state) {
    const Millis elapsed = palTimeSince(state.startTick);
    constexpr Millis kSecond = LedEventPattern::kMsPerSecond;
    const uint32_t seconds = elapsed / kSecond + (elapsed % kSecond > kSecond / 2 ? 1 : 0);  // to the nearest
    return state.played.pattern.duration - std::min(seconds, state.played.pattern.duration);
}

Result<ScsSequence> scsLedSendPattern(ScsSensor& sensor, const LedShow& show, ScsCommandCompletion completion) {
    PAL_TRY_ASSIGN(const SensorDevicePtr device, scsDeviceAcquire(sensor));
    return scsSensorQueueWorkItem(sensor, play(sensor.led, *device, show), std::move(completion));
}

}  // namespace ksr
