// Single pages of the database area on their way to and from the flash, where an owned sensor keeps them enciphered:
// in security mode 3 the sensor does that itself, in mode 5 the host. docs/sensor-flash.md has the format.
#pragma once

#include "scs/flash/chip.h"

namespace ksr {

// A view for one body on the pumping thread. Addresses are the flash's, and pages are whole.
class XksnDbPages {
public:
    // They stay in the clear, so that the flags among them can still be programmed one by one.
    static constexpr uint32_t kClearSize = 16;

    // `key` is the page key in security mode 5, else empty. It must outlive the view.
    XksnDbPages(ScsSensor& sensor, const SensorDevice& device, ByteView key);

    bool isProtected(uint32_t address) const;

    // Turns what a bulk read gave into the page. Not in security mode 3.
    PalStatus decode(uint32_t address, ByteSpan page) const;

    // The failures of these two also go to the event log.
    PalStatus xksnFlashReadPageChecked(uint32_t address, ByteSpan page) const;
    // FSS_STATUS_VERIFY_FAILED when it reads back different.
    PalStatus xksnFlashProgramPageVerified(uint32_t address, ByteView page) const;

private:
    enum class Way : uint8_t { FromFlash = 0, ToFlash = 1 };

    ScsSpiProtection protectionOf(uint32_t address, Way way) const;
    PalStatus xksnDbPageCipher(uint32_t address, ByteSpan page, Way way) const;
    PalStatus readAndDecipher(uint32_t address, ByteSpan page) const;
    void recogniseBlank(uint32_t address, ByteSpan page) const;

    ScsSensor& sensor_;
    const ByteView key_;
    const uint32_t blockSize_;
    const bool sensorEnciphers_;
};

}  // namespace ksr
