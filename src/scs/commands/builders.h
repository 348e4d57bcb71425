// The requests of the commands that take parameters; for the others see scsCommandAlloc. Pure functions.
// One that returns a Result refuses data that does not fit its field with PAL_STATUS_INVALID_PARAMETER.
#pragma once

#include "scs/commands/request.h"
#include "scs/device/identity.h"

namespace ksr {

ScsCommandRequest scsBuildReset(uint16_t value);
ScsCommandRequest scsBuildPeek(uint32_t address, uint8_t width);
ScsCommandRequest scsBuildPoke(uint32_t address, uint8_t width, uint32_t value);
ScsCommandRequest scsBuildGpio(const std::array<uint32_t, 18>& words);
ScsCommandRequest scsBuildSetRefClk(const std::array<uint32_t, 5>& words);
ScsCommandRequest scsBuildSetCpuClk(uint32_t first, uint32_t second);
ScsCommandRequest scsBuildSetSpiMode(uint32_t mode);

Result<ScsCommandRequest> scsBuildPatch(ScsChipFamily family, ByteView patch);
Result<ScsCommandRequest> scsBuildInplacePatch(ByteView patch, uint32_t first, uint32_t second);

// KSR_STATUS_NO_WOE_BLOCK for an empty block.
Result<ScsCommandRequest> scsBuildWoeSetup(ByteView block);
ScsCommandRequest scsBuildWoeEnter(uint16_t value);

// The part of a flash exchange that the sensor enciphers or deciphers on the way. All zero: none.
struct ScsSpiProtection {
    uint8_t operation = 0;  // 1 programming, 0 reading
    std::array<uint8_t, 16> iv{};
    uint16_t length = 0;
    uint16_t position = 0;
};

Result<ScsCommandRequest> scsBuildSpiTransfer(ByteView data, const ScsSpiProtection& protection = {});
// The flash's answer, a multiple of 64 bytes, comes on the fingerprint pipe.
Result<ScsCommandRequest> scsBuildSpiSlaveFastRead(ByteView command, uint32_t readLength);
Result<ScsCommandRequest> scsBuildSpiFlash(uint32_t address, uint32_t readLength, ByteView data, uint8_t opcode);

struct ScsLedParams {
    std::array<uint32_t, 28> words{};
    uint16_t onTime = 0;   // ms
    uint16_t offTime = 0;  // ms
    uint8_t reserved = 0;
    uint8_t duration = 0;  // s
};

struct ScsLedExParams {
    struct Entry {
        uint8_t enabled = 0;
        uint8_t level = 0;
        uint8_t step = 0;
        uint8_t stepTime = 0;
        uint8_t limit = 0;
        uint16_t time = 0;  // ms
    };
    std::array<Entry, 16> entries{};  // four for each port
    uint32_t totalTime = 0;           // ms
};

struct ScsLedEx2Params {
    struct Slot {
        uint8_t first = 0;
        uint8_t second = 0;
    };
    struct Entry {
        uint16_t time = 0;  // ms
        uint16_t reserved = 0;
        uint8_t kind = 0;
        uint8_t level = 0;
        uint8_t step = 0;
        uint8_t stepTime = 0;
        std::array<Slot, 3> slots{};  // one for each port
    };
    uint32_t totalTime = 0;  // ms
    std::array<Entry, 6> entries{};
};

ScsCommandRequest scsBuildLed(const ScsLedParams& params);
ScsCommandRequest scsBuildLedEx(const ScsLedExParams& params);
ScsCommandRequest scsBuildLedEx2(const ScsLedEx2Params& params);

}  // namespace ksr
