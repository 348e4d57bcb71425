/* Kestrune fingerprint library: what the biometric host provides. */
#ifndef KSR_HOST_H
#define KSR_HOST_H

#include "ksr/types.h"

KSR_BEGIN_DECLS

/** The record of one transfer: an OVERLAPPED on Windows; see ksr/native_host.h for other systems. */
typedef struct _OVERLAPPED KsrOverlapped;

/**
 * The host owns the sensor's USB interface, and performs every pipe transfer for the library.
 *
 * readPipe and writePipe return 0 when the transfer was started or is already done, and anything else to refuse it.
 * While a transfer runs, its record's `Internal` word is 259. To end it, the host stores the byte count in
 * `InternalHigh`, then 0 or a system error code in `Internal`, and sets `hEvent`. Record and buffer stay valid until
 * then, even if the sensor is closed. All but getInterfaceHandle are called on a thread of the library.
 */
typedef struct WbfUsbInterfaceFunctions {
    /** `pipe` is 1 for replies, 2 for fingerprint data and 3 for interrupts. */
    uint32_t(KSR_CALL* readPipe)(uint8_t* buffer, uint32_t length, KsrOverlapped* overlapped, uint32_t pipe);
    uint32_t(KSR_CALL* writePipe)(uint8_t* buffer, uint32_t length, KsrOverlapped* overlapped);
    /** The WinUSB interface handle of the sensor that the host has opened. Called when the library opens it. */
    void*(KSR_CALL* getInterfaceHandle)(void);
    /** The sensor has stopped answering. */
    void(KSR_CALL* deviceLost)(void);
} WbfUsbInterfaceFunctions;

/**
 * Copies the host's functions, for every sensor that is opened from now on; no sensor opens without all four. A null
 * pointer changes nothing. Any thread, before or after ksrStartup. (The name is spelt as hosts import it.)
 */
void KSR_CALL setWBFUSBInterafceFunctions(const WbfUsbInterfaceFunctions* functions);

KSR_END_DECLS

#endif
