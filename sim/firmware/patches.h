// Firmware patches. None is run: what a patch does here is to make the commands of its type available.
#pragma once

#include "sim/firmware/security/ownership.h"

namespace ksr::sim {

// The bits of a type mask.
enum PatchType : uint32_t {
    kBasePatch = 0x1,
    kCalibrationPatch = 0x2,
    kOwnershipPatch = 0x4,
    kFlashPatch = 0x8,
    kCapturePatch = 0x80,
    kMatchPatch = 0x200,
    kStartPatch = 0x4000,
    kKeyExchangePatch = 0x8000,
    kTemplatePatch = 0x10000,
    kOwnershipExPatch = 0x40000,
    kSecurePatch = 0x80000,
};

struct Patch {
    uint32_t type = 0;  // 0: none
    uint8_t version = 0;
};

// Expects patches in the form of the mode that the sensor had when it started. The ownership must outlive it.
class Patches {
public:
    explicit Patches(const Ownership& ownership) : ownership_(ownership), mode_(ownership.mode()) {}

    Reply load(ByteView image);
    Reply unload();

    const Patch& loaded() const { return loaded_; }
    // Whether one of these types is loaded, or has run.
    bool offer(uint32_t types) const { return ((loaded_.type | ranOnce_) & types) != 0; }

private:
    const Ownership& ownership_;
    const SecurityMode mode_;
    Patch loaded_;
    uint32_t ranOnce_ = 0;
};

}  // namespace ksr::sim
