// A simulated USB device, as the simulated host sees it: descriptors, and bytes on four pipes.
#pragma once

#include <string>

#include "pal/bytes.h"
#include "pal/clock.h"

namespace ksr::sim {

enum class Pipe : uint8_t {
    Request = 0,      // bulk out
    Reply = 1,        // bulk in
    Fingerprint = 2,  // bulk in
    Interrupt = 3,    // interrupt in
};
inline constexpr size_t kPipeCount = 4;

// The high nibble of the sub-class: the sensor's interface type. The low one is its security mode.
inline constexpr uint8_t kSensorInterfaceType = 0x10;

// What the descriptors say. The vendor id is always the sensor family's.
struct UsbIdentity {
    uint16_t productId = 0;
    uint8_t subClass = kSensorInterfaceType;
    std::string serial = "0001";
    std::string friendlyName = "Kestrune Sensor";
};

// The device's way to call for the host. Any thread may use it, under any lock: it only leaves a note and returns.
class UsbPort {
public:
    // Has the host offer its waiting reads again, now or after `delay`. The earliest wish wins and clears the others,
    // so ask anew in every read() that still waits for time to pass. Needless for what a write() makes ready.
    virtual void dataReady(Millis delay = 0) = 0;

    // Drops off the bus after `delay` and comes back, through busReset(). Called within read(), it lets that read
    // complete first: this is how a reset gets its reply out.
    virtual void reenumerate(Millis delay = 0) = 0;

protected:
    ~UsbPort() = default;
};

// What a device gave to a waiting read. The read completes when it is full, or at the end of a message.
struct Delivery {
    size_t count = 0;
    bool endsMessage = false;  // a short packet; with no bytes at all, an empty one
};

// The host makes one call at a time, from any thread. None may block, or call the Host itself.
class UsbDevice {
public:
    virtual ~UsbDevice() = default;

    // Read anew at each enumeration.
    virtual UsbIdentity identity() const = 0;

    // Plugged in, and pulled out. The port may be used from the one call until the other returns.
    virtual void powerOn(UsbPort& port) = 0;
    virtual void powerOff() = 0;

    // Enumerated anew without losing power: at its own wish, or because the system restarts it.
    virtual void busReset() = 0;

    // One whole transfer on the request pipe.
    virtual void write(ByteView request) = 0;

    // Offers what is still empty of the oldest read that waits on `pipe`. The host asks when a read arrives, after
    // every write and on dataReady(), and keeps asking for as long as it gets something. Giving nothing leaves the
    // read waiting, until the pipe's time-out if it has one.
    virtual Delivery read(Pipe pipe, ByteSpan room) = 0;

    // The library resets all four pipes whenever it opens the device.
    virtual void resetPipe(Pipe pipe) = 0;
};

}  // namespace ksr::sim
