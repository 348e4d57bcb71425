/*
 * Kestrune fingerprint library: a sensor's LEDs.
 *
 * Each open sensor has a pattern for each LED event, at first the one that the settings give. Every function checks its
 * sensor (see ksr/sensor.h) and blocks briefly; those that set an event also sleep for 100 to 150 ms, and answer
 * PAL_STATUS_FAILED while the sensor is unplugged. Records belong to the caller; NULL is PAL_STATUS_NULL_ARGUMENT.
 * While the "enableLEDFeature" setting is off, every function succeeds without doing or writing anything.
 */
#ifndef KSR_LED_H
#define KSR_LED_H

#include "ksr/types.h"

KSR_BEGIN_DECLS

typedef enum KsrLedEvent {
    KSR_LED_READY_FOR_SWIPE = 23, /**< Shown by the capture that runs, or by the next. */
    KSR_LED_ENROLLMENT_SWIPE_ACCEPTED = 24,
    KSR_LED_ENROLLMENT_SWIPE_REJECTED = 25,
    KSR_LED_SWIPE_ACCEPTED = 26,
    KSR_LED_SWIPE_REJECTED = 27,
    KSR_LED_IDLE = 28, /**< All off. */
    KSR_LED_ACTIVATE = 29,
    KSR_LED_INDICATOR = 30
} KsrLedEvent;

/** The `size` of a pattern record that has its last three fields. With any other, they are neither read nor written. */
#define KSR_LED_PATTERN_WITH_BRIGHTNESS 24

/** Times that are out of range are clamped; a percentage above 100 leaves the old one. */
typedef struct KsrLedPattern {
    uint32_t size;
    uint32_t blinkRate;      /**< The period: from 32 ms to half the duration. */
    uint32_t dutyCycle;      /**< The percentage of the period that is bright. */
    uint32_t duration;       /**< Up to 255 s. */
    uint32_t rampSteps;      /**< Up to 32; 0 for hard edges. */
    uint32_t lowBrightness;  /**< percent */
    uint32_t highBrightness; /**< percent */
} KsrLedPattern;

typedef enum KsrLedIndicatorKind {
    KSR_LED_NORMAL = 1,
    KSR_LED_ATTENTION = 2,
    KSR_LED_NO_OVERRIDE = 255
} KsrLedIndicatorKind;

typedef struct KsrLedOverride {
    uint32_t size;      /**< Not read. */
    uint32_t on;        /**< To set: 0 switches it off. When read: whether it has time left. */
    uint32_t kind;      /**< KsrLedIndicatorKind: which LED. */
    uint32_t blinkRate; /**< From 32 ms to the duration. */
    uint32_t dutyCycle;
    uint32_t duration;
} KsrLedOverride;

/** Sets an event's pattern. PAL_STATUS_INVALID_PARAMETER for the idle and indicator events, and for what is none. */
PalStatus KSR_CALL ksrSensorLEDConfig(KsrHandle sensor, uint32_t event, const KsrLedPattern* pattern);
/** Reads it, into a record whose `size` is set. */
PalStatus KSR_CALL ksrSensorLEDGetConfig(KsrHandle sensor, uint32_t event, KsrLedPattern* pattern);

/** Plays a KsrLedEvent. PAL_STATUS_INVALID_PARAMETER for what is none. */
PalStatus KSR_CALL ksrSensorLEDSetEvent(KsrHandle sensor, uint32_t event);
/** Sets KSR_LED_READY_FOR_SWIPE. */
PalStatus KSR_CALL ksrSensorLEDReadyForSwipe(KsrHandle sensor);
/** Sets KSR_LED_ENROLLMENT_SWIPE_ACCEPTED. */
PalStatus KSR_CALL ksrSensorLEDEnrollmentSwipeAccepted(KsrHandle sensor);
/** Sets KSR_LED_ENROLLMENT_SWIPE_REJECTED. */
PalStatus KSR_CALL ksrSensorLEDEnrollmentSwipeRejected(KsrHandle sensor);
/** Sets KSR_LED_SWIPE_ACCEPTED. */
PalStatus KSR_CALL ksrSensorLEDSwipeAccepted(KsrHandle sensor);
/** Sets KSR_LED_SWIPE_REJECTED. */
PalStatus KSR_CALL ksrSensorLEDSwipeRejected(KsrHandle sensor);
/** Sets KSR_LED_IDLE. */
PalStatus KSR_CALL ksrSensorLEDIdle(KsrHandle sensor);

/** 1 while the pattern that was played last has time left, else 0. */
PalStatus KSR_CALL ksrSensorLEDGetIndicatorStatus(KsrHandle sensor, uint32_t* on);
/** Plays the configured indicator pattern, or with 0 switches the LEDs off. */
PalStatus KSR_CALL ksrSensorLEDSetIndicatorStatus(KsrHandle sensor, uint32_t on);

/** What one of the two indicator LEDs was told last. PAL_STATUS_FAILED and a cleared record when they are off. */
PalStatus KSR_CALL ksrSensorLEDGetIndicatorOverride(KsrHandle sensor, KsrLedOverride* record);
/** Plays the caller's pattern on one of them. PAL_STATUS_FAILED for an unknown kind. */
PalStatus KSR_CALL ksrSensorLEDSetIndicatorOverride(KsrHandle sensor, const KsrLedOverride* record);

/** The indicator's brightness, in percent. */
PalStatus KSR_CALL ksrSensorLEDGetIndicatorBrightness(KsrHandle sensor, uint32_t* percent);
/** Sets it for the next time that it plays. PAL_STATUS_INVALID_PARAMETER above 100. */
PalStatus KSR_CALL ksrSensorLEDSetIndicatorBrightness(KsrHandle sensor, uint32_t percent);

KSR_END_DECLS

#endif
