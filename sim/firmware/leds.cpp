#include "sim/firmware/leds.h"

#include <bit>

namespace ksr::sim {

// 28 words for the port pins, u16 on time, u16 off time, a spare byte, the seconds.
LedState ledStateOfLed(ByteView request) {
    constexpr uint32_t kPins = 0x7;
    constexpr size_t kPinWords = 28;
    constexpr size_t kRestingLevelWord = 18;  // the pins' level while the LED is dark
    constexpr size_t kLitLevelWord = 20;
    constexpr uint32_t kMsPerSecond = 1000;
    const auto wordAt = [](size_t index) { return 1 + 4 * index; };

    const uint32_t driven =
        (loadU32(request, wordAt(kRestingLevelWord)) ^ loadU32(request, wordAt(kLitLevelWord))) & kPins;
    ByteReader times(request.subspan(wordAt(kPinWords)));
    const uint32_t on = times.u16();
    const uint32_t off = times.u16();
    const uint32_t seconds = times.skip(1).u8();
    if (driven == 0 || on == 0) return {};
    return {true, static_cast<unsigned>(std::countr_zero(driven)), on + off, seconds * kMsPerSecond};
}

// Four phases for each of four ports, {u8 used, four bytes of levels, u16 time}; then the u32 duration.
LedState ledStateOfLedEx(ByteView request) {
    constexpr unsigned kPorts = 4;
    constexpr unsigned kPhases = 4;

    ByteReader in(request.subspan(1));
    LedState state;
    for (unsigned phase = 0; phase < kPorts * kPhases; ++phase) {
        const bool used = in.u8() != 0;
        const uint32_t time = in.skip(4).u16();
        if (used) state = {true, phase / kPhases, state.periodMs + time};
    }
    if (state.lit) state.durationMs = in.u32();
    return state;
}

// The u32 duration, then six phases {u16 time, u16, u8 kind, three bytes of levels, a u32 for each of three ports}.
LedState ledStateOfLedEx2(ByteView request) {
    constexpr unsigned kPorts = 3;
    constexpr unsigned kPhases = 6;
    constexpr uint8_t kAwake = 1;  // phases of kind 2 are played while the bus is suspended

    ByteReader in(request.subspan(1));
    LedState state{.durationMs = in.u32()};
    for (unsigned phase = 0; phase < kPhases; ++phase) {
        const uint32_t time = in.u16();
        const bool played = in.skip(2).u8() == kAwake;
        in.skip(3);
        if (played) state.periodMs += time;
        for (unsigned port = 0; port < kPorts; ++port) {
            if (in.u32() == 0 || !played) continue;
            state.lit = true;
            state.port = port;
        }
    }
    return state.lit ? state : LedState{};
}

}  // namespace ksr::sim
