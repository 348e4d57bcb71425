#include "scs/led/led_programs.h"

#include "scs/led/led_config.h"

namespace ksr {
namespace {

constexpr uint32_t kSteadyOnTime = 500;  // ms, repeated without a pause
constexpr uint32_t kLongestRamp = 8160;  // ms
constexpr uint32_t kOffTotalTime = 1;    // ms

// One period of a pattern. Times are in ms, levels from 0 to 255.
struct Waveform {
    uint16_t onTime;
    uint16_t offTime;
    uint8_t low;
    uint8_t high;
    // With a ramp, the on time is a rise, a hold and a fall.
    uint8_t rise = 0;  // levels a step; 0 without a ramp
    uint8_t fall = 0;  // the same, negated
    uint8_t stepTime = 0;
    uint16_t rampTime = 0;
    uint16_t holdTime = 0;
};

Waveform waveformOf(const LedEventPattern& pattern, uint32_t steadyOnTime) {
    const auto level = [](uint32_t percent) { return static_cast<uint8_t>(percent * UINT8_MAX / kFullPercent); };
    const bool steady = pattern.dutyCycle == kFullPercent;
    const uint32_t onTime = steady ? steadyOnTime : pattern.blinkRate * pattern.dutyCycle / kFullPercent;

    Waveform wave{static_cast<uint16_t>(onTime), static_cast<uint16_t>(steady ? 0 : pattern.blinkRate - onTime),
                  level(pattern.lowBrightness), level(pattern.highBrightness)};
    if (wave.high == 0) {
        wave.low = 0;
        wave.high = UINT8_MAX;
    }
    if (!steady && pattern.rampSteps != 0) {
        wave.rise = static_cast<uint8_t>(pattern.rampSteps);
        wave.fall = static_cast<uint8_t>(-wave.rise);
        wave.rampTime = static_cast<uint16_t>(std::min(onTime / 3, kLongestRamp));
        wave.stepTime = static_cast<uint8_t>(wave.rampTime / (kMostRampSteps / pattern.rampSteps));
        wave.holdTime = static_cast<uint16_t>(onTime - 2 * wave.rampTime);
    }
    return wave;
}

// A plain Sorvix dims by the share of ones in a word that it shifts out.
uint32_t dimmingWord(uint32_t percent) {
    if (percent > 75) return 0xFFFFFFFF;
    if (percent > 50) return 0xE0E0E0E0;
    return percent > 25 ? 0xC000C000 : 0x80000000;
}

}  // namespace

ScsLedParams scsLedBuildLedParams(const std::optional<LedEventPattern>& pattern, ScsChipFamily family,
                                  bool activeHigh) {
    // The words are pairs of {bits to set, mask of bits to keep}: nine for the pins' set-up, then two for each phase.
    constexpr uint32_t kKeepAll = 0xFFFFFFFF;
    constexpr uint32_t kLedPins = 0x7;
    constexpr uint32_t kTulmarLedBits = 0x7F;
    constexpr size_t kPhases = 18;
    constexpr size_t kDimming = 26;

    const bool tulmar = family == ScsChipFamily::SorvixTulmar;
    ScsLedParams params;
    for (size_t word = 1; word < kPhases; word += 2) params.words[word] = kKeepAll;
    for (const size_t word : {2, 8}) {
        params.words[word] = tulmar ? 0 : kLedPins;
        params.words[word + 1] = ~kLedPins;
    }
    if (pattern && pattern->ledPortIndex >= kLastLedPort) return params;  // it has no fourth LED

    const uint32_t pin = pattern ? 1u << pattern->ledPortIndex : 0;
    const uint32_t dark = activeHigh ? 0 : kLedPins;
    const uint32_t lit = dark ^ pin;
    const uint32_t tulmarLit = pattern ? pin << 4 | 0xF : 0;
    const std::array<uint32_t, 8> phases =
        tulmar ? std::array<uint32_t, 8>{tulmarLit, ~kTulmarLedBits, 0, 0, 0, ~kTulmarLedBits, 0, 0}
               : std::array{dark, ~kLedPins, lit, ~kLedPins, dark, ~kLedPins, lit, ~kLedPins};
    std::ranges::copy(phases, params.words.begin() + kPhases);
    if (!tulmar) params.words[kDimming] = dimmingWord(pattern ? pattern->highBrightness : 0);

    if (pattern) {
        const Waveform wave = waveformOf(*pattern, kSteadyOnTime);
        params.onTime = wave.onTime;
        params.offTime = wave.offTime;
        params.duration = static_cast<uint8_t>(pattern->duration);
    }
    return params;
}

ScsLedExParams scsLedBuildLedExParams(const std::optional<LedEventPattern>& pattern) {
    if (!pattern) return {.totalTime = kOffTotalTime};

    const Waveform wave = waveformOf(*pattern, kSteadyOnTime);
    ScsLedExParams params{.totalTime = pattern->durationMs()};
    const auto phase = std::span(params.entries).subspan(4 * std::min(pattern->ledPortIndex, kLastLedPort), 4);
    phase[0] = {1, wave.low, 0, 0, wave.low, wave.offTime};
    phase[2] = {1, wave.high, 0, 0, wave.high, wave.rise != 0 ? wave.holdTime : wave.onTime};
    if (wave.rise != 0) {
        phase[1] = {1, wave.low, wave.rise, wave.stepTime, wave.high, wave.rampTime};
        phase[3] = {1, wave.high, wave.fall, wave.stepTime, wave.high, wave.rampTime};
    }
    return params;
}

ScsLedEx2Params scsLedBuildLedEx2Params(const std::optional<LedEventPattern>& pattern, bool rotatedPorts) {
    constexpr uint8_t kPhase = 1;
    constexpr uint8_t kLoop = 2;
    constexpr uint8_t kUsualStepTime = 32;
    constexpr std::array<uint32_t, 4> kRotatedPorts{1, 2, 0, 0};

    ScsLedEx2Params params;
    params.totalTime = pattern ? pattern->durationMs() : kOffTotalTime;
    if (!pattern) return params;

    const Waveform wave = waveformOf(*pattern, params.totalTime);
    const uint32_t port = rotatedPorts ? kRotatedPorts.at(pattern->ledPortIndex) : pattern->ledPortIndex;
    const auto entry = [&](uint8_t kind, uint16_t time, uint8_t level, uint8_t step = 0, uint8_t limit = 0) {
        ScsLedEx2Params::Entry made{.time = time,
                                    .kind = kind,
                                    .level = level,
                                    .step = step,
                                    .stepTime = step != 0 ? wave.stepTime : kUsualStepTime};
        if (port < made.slots.size()) made.slots[port] = {level, limit != 0 ? limit : level};
        return made;
    };

    const auto dark = entry(kPhase, wave.offTime, wave.low);
    const auto loopDark = entry(kLoop, wave.offTime, wave.low);
    const auto loopLit = entry(kLoop, wave.onTime, wave.high);
    if (wave.rise == 0) {
        params.entries = {entry(kPhase, wave.onTime, wave.high), dark, loopDark, loopLit};
    } else {
        params.entries = {dark,
                          entry(kPhase, wave.rampTime, std::max<uint8_t>(wave.low, 1), wave.rise, wave.high),
                          entry(kPhase, wave.holdTime, wave.high),
                          entry(kPhase, wave.rampTime, wave.high, wave.fall),
                          loopDark,
                          loopLit};
    }
    return params;
}

}  // namespace ksr
