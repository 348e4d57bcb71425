// The firmware proper: which commands a sensor has, when it allows them, and what they do.
#pragma once

#include "sim/firmware/leds.h"
#include "sim/firmware/patches.h"
#include "sim/firmware/scanner.h"

namespace ksr::sim {

// Its owner does the locking. The profile and the flash must outlive it.
class Firmware {
public:
    enum class Start : uint8_t { PowerOn = 1, Reset = 2 };

    Firmware(const Profile& profile, FlashChip& flash) : profile_(profile), flash_(flash) {}

    // Forgets all that is held in RAM.
    void boot(Start start);

    // `request` is not empty.
    Reply execute(ByteView request);

    SecurityMode mode() const;
    Scanner& scanner() { return scanner_; }
    InPipe& dataPipe() { return dataPipe_; }
    const Patch& patch() const { return ram_.patches.loaded(); }
    const LedState& leds() const { return ram_.leds; }

private:
    struct Ram {
        Start start = Start::PowerOn;
        Patches patches;
        LedState leds;
        Registers memory;  // what POKE wrote
        bool locked = false;
    };

    Status admit(ByteView request) const;
    Reply dispatch(ByteView request);
    Reply version() const;
    Reply uid() const;
    Reply patch(ByteView request);
    Reply peekOrPoke(ByteView request);

    const Profile& profile_;
    FlashChip& flash_;
    InPipe dataPipe_;
    Scanner scanner_{profile_, dataPipe_};
    Ram ram_;
};

}  // namespace ksr::sim
