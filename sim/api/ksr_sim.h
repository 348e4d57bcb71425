/*
 * A simulated swipe sensor, for a program that has no hardware: it plugs a sensor into the library as the biometric
 * host would, and swipes a finger when asked. It is not part of the library, which cannot tell it from a sensor.
 *
 *     KsrSimSensor* sensor = NULL;
 *     ksrSimPlug("sorvix-430", &sensor);  // the library announces it with KSR_EVENT_SENSOR_READY
 *     ...
 *     ksrSimSwipeFinger(sensor, 7, 1);    // when a capture asks for a swipe; (7, 2) is another of the same finger
 *     ...
 *     ksrSimUnplug(sensor);
 *
 * Link the program with the library as well. The library's docs/simulator.md lists the profiles.
 */
#ifndef KSR_SIM_H
#define KSR_SIM_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#ifdef _WIN32
#define KSR_SIM_CALL __cdecl
#else
#define KSR_SIM_CALL
#endif

typedef enum KsrSimStatus {
    KSR_SIM_OK = 0,
    KSR_SIM_INVALID_ARGUMENT = 1, /**< A null pointer, an empty picture or one of more than INT_MAX pixels. */
    KSR_SIM_UNKNOWN_PROFILE = 2,
    KSR_SIM_ALREADY_PLUGGED = 3, /**< A process has one simulated sensor at a time. */
    KSR_SIM_FAILED = 4           /**< Out of memory, or the system refused to list the device. */
} KsrSimStatus;

typedef struct KsrSimSensor KsrSimSensor;

/** The name of a built-in profile, counted from 0: the plain ones first, then those that can be owned. NULL after the
 * last. */
const char* KSR_SIM_CALL ksrSimProfileName(uint32_t index);

/** The bytes of flash that a sensor of the profile has, in which it can keep a database; 0 for none, or no profile. */
uint32_t KSR_SIM_CALL ksrSimProfileFlashSize(const char* profile);

/**
 * Makes a sensor of the named profile and plugs it in, before or after ksrStartup. Returns when the library has heard
 * of it; it is ready to be opened only when the library says so, once it has initialised it. The sensor is new from
 * the factory: its flash is erased, and a secure one waits for an owner. Not from a callback of the library.
 */
KsrSimStatus KSR_SIM_CALL ksrSimPlug(const char* profile, KsrSimSensor** sensor);

/** Unplugs the sensor, which the library sees as a removal, and frees it. NULL is allowed. Not from a callback. */
void KSR_SIM_CALL ksrSimUnplug(KsrSimSensor* sensor);

/**
 * Puts a synthetic finger on the sensor and swipes it, at the next capture that waits for one; swipes queue up in
 * their order. Each `finger` number is another person's finger, and each `impression` of it another touch: two
 * impressions of one finger match, two fingers do not. They are the same in every build. Any thread, also a callback.
 */
KsrSimStatus KSR_SIM_CALL ksrSimSwipeFinger(KsrSimSensor* sensor, uint32_t finger, uint32_t impression);

/**
 * The same for a picture of a finger at 500 dpi: 8-bit greys, 0 black, row by row from the top without padding, with
 * the ridges dark. It is copied. The middle of the picture passes over the middle of the sensor, which is 200 pixels
 * wide.
 */
KsrSimStatus KSR_SIM_CALL ksrSimSwipePicture(KsrSimSensor* sensor, const uint8_t* pixels, uint32_t width,
                                             uint32_t height);

#ifdef __cplusplus
}
#endif

#endif
