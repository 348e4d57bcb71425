// The firmware proper: which commands a sensor has, when it allows them, and what they do.
#pragma once

#include "sim/firmware/leds.h"
#include "sim/firmware/patches.h"
#include "sim/firmware/scanner.h"
#include "sim/firmware/security/channel.h"
#include "sim/firmware/security/otp.h"
#include "sim/firmware/security/vault.h"

namespace ksr::sim {

// Its owner does the locking. The profile and the flash must outlive it.
class Firmware {
public:
    enum class Start : uint8_t { PowerOn = 1, Reset = 2 };

    Firmware(const Profile& profile, FlashChip& flash) : profile_(profile), flash_(flash) { boot(Start::PowerOn); }

    // Forgets all that is held in RAM.
    void boot(Start start);

    // `request` is not empty; `secured` says that it came through the channel. The handshake is the channel's own.
    Reply execute(ByteView request, bool secured);

    // As a sensor that another host left streaming a capture: until STOP_PRINT, or until it starts again, it refuses
    // its flash with `refusal` (Streaming, or Busy), as it would refuse it to a capture of its own.
    void leaveStreaming(Status refusal) { ram_->leftStreaming = refusal; }

    const Ownership& ownership() const { return ownership_; }
    Channel& channel() { return ram_->channel; }
    Vault& vault() { return ram_->vault; }
    Scanner& scanner() { return scanner_; }
    InPipe& dataPipe() { return dataPipe_; }
    const Patch& patch() const { return ram_->patches.loaded(); }
    const LedState& leds() const { return ram_->leds; }

private:
    struct Ram {
        Start start;
        Patches patches;
        Channel channel;
        Vault vault;
        Otp otp;
        LedState leds;
        Registers memory;  // what POKE wrote
        bool locked = false;
        std::optional<Status> leftStreaming;
    };

    Status admit(ByteView request, bool secured) const;
    Reply dispatch(ByteView request);
    Reply version() const;
    Reply uid() const;
    Reply patch(ByteView request);
    Reply peekOrPoke(ByteView request);

    const Profile& profile_;
    FlashChip& flash_;
    Ownership ownership_{profile_, flash_};
    InPipe dataPipe_;
    Scanner scanner_{profile_, flash_, dataPipe_};
    std::optional<Ram> ram_;  // never empty
};

}  // namespace ksr::sim
