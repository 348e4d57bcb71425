/*
 * Decides which LED pattern goes out before a print, and whether a print must end for the sake of
 * another. The decisions live in the sensor's ScsLedState: idsLedChooseShow sets `replaying` and
 * `secondsLeft`, and the later calls go by them, so it has to come first.
 */
#include "ids/capture_leds.h"

#include "scs/led/led.h"
#include "scs/led/led_config.h"

namespace ksr {
namespace {

constexpr DwordSetting kSupportPreviousEvent{kLedKey, "supportPreviousEvent", 1};

bool isWorthResuming(uint32_t event) {
    return (event >= KSR_LED_READY_FOR_SWIPE && event <= KSR_LED_SWIPE_REJECTED) || event == KSR_LED_INDICATOR;
}

// An active request does not count as new during a replay, or the replay would be cut off at the
// first look.
bool hasNewRequest(const ScsLedState& leds) { return leds.sequenceDone || (leds.active && !leds.replaying); }

void forgetPlayed(ScsLedState& leds) {
    leds.replaying = false;
    leds.played = {};
}

}  // namespace

bool idsLedGetprintPatchEnabled() { return scsLedIsFeatureEnabled() && kUseLedGetprintPatch.read() == 1; }

std::optional<LedShow> idsLedChooseShow(ScsLedState& leds) {
    if (leds.sequenceDone) return LedShow{leds.currentEvent, leds.config.patterns[kIndicatorSlot]};

    leds.secondsLeft = isWorthResuming(leds.played.event) ? scsLedSecondsLeft(leds) : 0;
    leds.replaying = leds.secondsLeft != 0 && kSupportPreviousEvent.read() == 1;
    if (leds.replaying) {
        LedShow rest = leds.played;
        rest.pattern.duration = leds.secondsLeft;
        return rest;
    }
    if (leds.active) return LedShow{leds.currentEvent, scsLedShowFor(leds, KSR_LED_READY_FOR_SWIPE).pattern};
    return std::nullopt;
}

void idsLedOnShown(ScsLedState& leds, PalStatus status) {
    palTolerate(status);
    // After a replay the request stays active, so that its turn comes once the replay has run out.
    if (!leds.replaying) leds.active = false;
}

bool idsLedWantsRestart(const ScsLedState& leds) {
    // With secondsLeft at 3, the replay is over when more than 3000 ms have passed since
    // startTick.
    return hasNewRequest(leds) || (leds.replaying && palTimeSince(leds.startTick) > leds.secondsLeft * 1000);
}

void idsLedOnStopped(ScsLedState& leds, bool forLeds) {
    const bool replayRanOut = forLeds && leds.replaying && !hasNewRequest(leds);
    if (replayRanOut) forgetPlayed(leds);
    if (leds.played.event == KSR_LED_READY_FOR_SWIPE) leds.played.pattern.duration = 0;
}

void idsLedOnRejected(ScsLedState& leds) {
    if (leds.played.event != KSR_LED_READY_FOR_SWIPE && leds.played.event != KSR_LED_INDICATOR) forgetPlayed(leds);
}

void idsLedOnAccepted(ScsLedState& leds) {
    forgetPlayed(leds);
    leds.active = false;
}

}  // namespace ksr
