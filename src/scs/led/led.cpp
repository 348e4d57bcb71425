#include "scs/led/led.h"

#include "scs/config/config_lists.h"
#include "scs/config/patches.h"
#include "scs/device/transfers.h"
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

void note(ScsLedState& state, uint32_t event);

// Notes an event and plays its pattern: the capture patch first, then the family's LED command, each awaited in the
// item's run state, so that a sensor that is slow or silent holds up only its own LEDs. A device whose initialisation
// is under way is waited for, behind the rest of the queue (its initialisation may queue work of its own), so that its
// LEDs come neither between the run's commands nor before it is ready. While a capture holds the sensor the item ends,
// and the capture shows the event instead. The outcome is only traced.
class LedItem final : public WorkItem {
public:
    LedItem(ScsSensorPtr sensor, uint32_t event)
        : WorkItem(workItemOf(event)), sensor_(std::move(sensor)), event_(event) {}

    void run() override {
        if (!std::exchange(noted_, true)) note(sensor_->led, event_);
        if (event_ == KSR_LED_READY_FOR_SWIPE) {  // which goes out with the next capture
            sensor_->subsystem.wakeEvent->set();
            return end(PAL_STATUS_SUCCESS);
        }
        if (kUseLedGetprintPatch.read() != 1) return end(PAL_STATUS_SUCCESS);
        const Result<SensorDevicePtr> device = scsDeviceAcquire(*sensor_);
        if (!device.ok()) return end(device.status());
        SensorDevice& held = **device;
        if (held.list == ScsDeviceList::Attached) {
            setRunState(WorkItemRunState::Waiting);
            return sensor_->subsystem.queue.moveToBack(*this);
        }
        if (!sequence_) return loadPatch(held);
        awaitReply(held);
    }

private:
    void loadPatch(SensorDevice& device) {
        if (!patchLoad_) {
            if (device.capture.locked) return end(KSR_STATUS_SENSOR_BUSY);
            patchLoad_ = std::make_unique<ScsAwaitedTask<PalStatus>>(
                *sensor_, device, [](ScsTaskLink& link) { return scsTaskLoadCapturePatch(link, {.leds = true}); },
                scsWakeWorkItem(*sensor_, *this));
        }
        // Before the ask, which its reply follows.
        setRunState(WorkItemRunState::Waiting);
        const std::optional<PalStatus> loaded = patchLoad_->run();
        if (!loaded) return palWorkItemTimerSet(*this, patchLoad_->remaining());
        if (*loaded != PAL_STATUS_SUCCESS) return end(*loaded);
        send(device);
    }

    void send(SensorDevice& device) {
        if (device.capture.locked) return end(KSR_STATUS_SENSOR_BUSY);
        sensor_->led.currentEvent = event_;
        const auto self = std::static_pointer_cast<LedItem>(shared_from_this());
        setRunState(WorkItemRunState::Waiting);
        const Result<ScsSequence> sent =
            scsLedSendPattern(*sensor_, scsLedShowFor(sensor_->led, event_), [self](Result<ScsReplyData> reply) {
                self->replied_ = reply.status();
                self->setRunState(WorkItemRunState::RunAgain);
                self->sensor_->subsystem.queue.wake();
            });
        if (!sent.ok()) return end(sent.status());
        sequence_ = *sent;
        palWorkItemTimerSet(*this, kScsTimeout);
    }

    void awaitReply(SensorDevice& device) {
        if (replied_) return end(*replied_);
        if (!cancelCode() && !palWorkItemTimerExpired(*this)) return setRunState(WorkItemRunState::Waiting);
        scsDeviceCancelTransfer(device, *sequence_);
        end(PAL_STATUS_TIMEOUT);
    }

    void end(PalStatus status) {
        if (finished()) return;
        finish();
        if (patchLoad_) patchLoad_->cancel();
        palTolerate(status);
    }

    const ScsSensorPtr sensor_;
    const uint32_t event_;
    bool noted_ = false;
    std::unique_ptr<ScsAwaitedTask<PalStatus>> patchLoad_;  // and its slot writes
    std::optional<ScsSequence> sequence_;                   // of the LED command, once it is on its way
    std::optional<PalStatus> replied_;
};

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

    // Queued, not run: the caller does not wait for its turn behind work that waits for the sensor.
    const bool withCapture = event == KSR_LED_READY_FOR_SWIPE;
    if (withCapture) palSleep(kPauseBeforeReady);
    palWorkItemQueue(sensor.subsystem.queue, std::make_shared<LedItem>(sensor.shared_from_this(), event));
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
