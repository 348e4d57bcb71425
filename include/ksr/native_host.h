/* Kestrune fingerprint library: what a host does in place of Windows. The DLL has none of this. */
#ifndef KSR_NATIVE_HOST_H
#define KSR_NATIVE_HOST_H

#include "ksr/host.h"

KSR_BEGIN_DECLS

/** The policies that the library reads and sets, under WinUSB's numbers. */
enum {
    KSR_USB_SHORT_PACKET_TERMINATE = 0x01, /**< Of a pipe: one byte. */
    KSR_USB_PIPE_TRANSFER_TIMEOUT = 0x03,  /**< Of a pipe: 32 bits of milliseconds, 0 for none. */
    KSR_USB_AUTO_SUSPEND = 0x81,           /**< Of the device: one byte. */
    KSR_USB_SUSPEND_DELAY = 0x83           /**< Of the device: 32 bits of milliseconds. */
};

/**
 * USB set-up. The host's getInterfaceHandle returns a pointer to one of these, which stays valid until the library
 * has closed the sensor. Each function gets that pointer back, may be called on any thread, and returns 0 or a system
 * error code. `endpoint` is an address that queryPipe gave.
 */
typedef struct KsrUsbInterface KsrUsbInterface;
struct KsrUsbInterface {
    uint32_t (*getDescriptor)(KsrUsbInterface* self, uint8_t type, uint8_t* buffer, uint32_t length);
    /** `setup` is the 8-byte set-up packet, which holds the length of `data`. */
    uint32_t (*controlTransfer)(KsrUsbInterface* self, const uint8_t* setup, uint8_t* data);
    uint32_t (*queryPipe)(KsrUsbInterface* self, uint8_t index, uint8_t* endpoint);
    /** Ends the pipe's transfers with 995, now or soon. */
    uint32_t (*abortPipe)(KsrUsbInterface* self, uint8_t endpoint);
    uint32_t (*resetPipe)(KsrUsbInterface* self, uint8_t endpoint);
    uint32_t (*getPipePolicy)(KsrUsbInterface* self, uint8_t endpoint, uint32_t policy, uint32_t* value);
    uint32_t (*setPipePolicy)(KsrUsbInterface* self, uint8_t endpoint, uint32_t policy, uint32_t value);
    uint32_t (*getPowerPolicy)(KsrUsbInterface* self, uint32_t policy, uint32_t* value);
    uint32_t (*setPowerPolicy)(KsrUsbInterface* self, uint32_t policy, uint32_t value);
};

/** What the library may ask the system to do with a device. */
typedef enum KsrDeviceChange { KSR_DEVICE_ENABLE = 1, KSR_DEVICE_DISABLE = 2, KSR_DEVICE_RESTART = 3 } KsrDeviceChange;

/** Returns 0 if the change will be made. It must return before the host unplugs or plugs the device for it. */
typedef uint32_t (*KsrDeviceChangeHandler)(void* context, KsrDeviceChange change);

/** The device bus of the process. Any thread may use it, whether or not the library is started. */
typedef struct KsrNativeBus {
    /** The texts are copied. `onChange` may be null; it stays in use until the device is forgotten. */
    PalStatus (*plug)(const char* path, const char* friendlyName, KsrDeviceChangeHandler onChange, void* context);
    /** The bus still knows an unplugged device, so that it can be enabled again. */
    PalStatus (*unplug)(const char* path);
    /** Unplugs the device if need be. Its handler is not called after this returns. */
    PalStatus (*forget)(const char* path);
    /** 1 on mains power, which is assumed at first; 0 on battery; 255 unknown. */
    void (*setAcLineStatus)(uint8_t status);
    /** Within readPipe or writePipe, for a transfer that is accepted: marks it as running. */
    void (*beginTransfer)(KsrOverlapped* overlapped);
    /** Ends it with 0 or a system error code. Record and buffer are the library's again. */
    void (*completeTransfer)(KsrOverlapped* overlapped, uint32_t status, uint32_t length);
} KsrNativeBus;

/** The table is the library's, and constant. */
const KsrNativeBus* KSR_CALL ksrNativeHostGetBus(void);

KSR_END_DECLS

#endif
