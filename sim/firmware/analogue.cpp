#include "sim/firmware/analogue.h"

#include <cstdlib>

#include "sim/fingers/random.h"
#include "sim/swipe/line.h"

namespace ksr::sim {
namespace {

enum class Target : uint32_t {
    SorvixFeedback = 0x200C,
    SorvixAdcDelay = 0x2014,
    SorvixPgaOffset = 0x300420C8,
    SorvixPgaGain = 0x30042120,
    WoeThreshold = 0x30042180,
    WoeSelfCalibration = 0x30042184,
    PelmoPgaGain = 0x30000320,
    PelmoLna1b = 0x30000324,
};

constexpr uint8_t kFrameBit = 0x40;
constexpr size_t kGainRowSize = 16;
constexpr size_t kGainRowLna1bAt = 1;
constexpr int kPeakLevel = 200;
constexpr int kPelmoLowestCf1 = 2;
constexpr size_t kPelmoRangeBytes = 16;  // 32 pixels

// What a sweep has set while a line is read.
struct Setting {
    size_t line;
    int value;
    int lna1b;  // from the gain table
};

uint8_t level(int value) { return static_cast<uint8_t>(std::clamp(value, 0, 255)); }

// Two 4-bit pixels that add up to `sum`.
uint8_t pixelPair(int sum) {
    sum = std::clamp(sum, 0, 30);
    return static_cast<uint8_t>((sum + 1) / 2 << 4 | sum / 2);
}

uint8_t selfCalibrationByte(const Optima& best, size_t line, size_t at) {
    constexpr int kRunning = 1;
    constexpr int kQuietVariance = 12;
    const int records[3][8] = {
        {kRunning},
        {0, best.woeGain, best.woeThreshold},
        {kQuietVariance, 0, 0, 0, kQuietVariance},
    };
    return level(records[std::min<size_t>(line, 2)][at % 8]);
}

// Byte `at` behind the line's header. Nothing for a register that cannot be swept.
std::optional<uint8_t> response(Target target, const Optima& best, const Setting& now, size_t at) {
    switch (target) {
        case Target::SorvixFeedback:
            return level(kPeakLevel - 16 * std::abs((now.value >> 8) - best.cf1) -
                         8 * std::abs(now.lna1b - best.lna1b));
        case Target::SorvixPgaOffset: return level(127 + 4 * (now.value - best.pgaOffset));
        case Target::SorvixAdcDelay: return level(kPeakLevel - 8 * std::abs((now.value >> 16) - best.adcDelay));
        case Target::SorvixPgaGain: {
            const int swing = now.value > best.pgaGain ? 100 : 80 * (now.value + 1) / (best.pgaGain + 1);
            return level(at % 2 == 0 ? 128 - swing : 128 + swing);
        }
        case Target::WoeThreshold: {
            constexpr int kSettled = 0x10;
            constexpr int kDetected = 0x08;
            return level(at % 4 != 0 ? 0 : kSettled | (now.value >= best.woeThreshold ? kDetected : 0));
        }
        case Target::WoeSelfCalibration: return selfCalibrationByte(best, now.line, at);
        case Target::PelmoLna1b: {
            const int sum = 15 + 2 * (now.value - best.lna1b);
            const bool bestRange = static_cast<int>(at / kPelmoRangeBytes) == best.cf1 - kPelmoLowestCf1;
            return pixelPair(bestRange ? sum : sum / 2);
        }
        case Target::PelmoPgaGain: {
            const int gain = now.value >> 2;
            return pixelPair(gain > best.pgaGain ? 30 : 8 + 18 * gain / best.pgaGain);
        }
    }
    return std::nullopt;
}

// One for each line, or none when the lines cannot be shared out among the values.
std::vector<Setting> settingsOf(const ScanRequest& scan) {
    const bool swept = scan.sweep && Target{scan.sweepTarget} != Target::WoeSelfCalibration;
    const ScanRequest::Sweep sweep = swept ? *scan.sweep : ScanRequest::Sweep{.pass = {0}};
    const uint64_t perPass = sweep.pass.size();
    if (scan.lineCount % (perPass * sweep.repeats) != 0) return {};
    const uint64_t linesPerValue = scan.lineCount / (perPass * sweep.repeats);

    std::vector<Setting> settings;
    for (size_t line = 0; line < scan.lineCount; ++line) {
        const uint64_t index = line / linesPerValue;
        const uint64_t value = sweep.pass[index % perPass] & 0xFFFFFF;
        const auto row = static_cast<size_t>(index / perPass);
        settings.push_back({line, static_cast<int>(value),
                            ByteReader(scan.gainTable).skip(row * kGainRowSize + kGainRowLna1bAt).u8()});
    }
    return settings;
}

Bytes lineOf(const ScanRequest& scan, size_t index, uint8_t fill) {
    Bytes line = ByteWriter().fill(kLineHeaderSize).padTo(scan.lineSize, fill).take();
    numberLine(line, index + 1);
    line[kLineFlagsAt] = static_cast<uint8_t>(kFrameBit | scan.bitDepth);
    return line;
}

}  // namespace

Optima optimaOf(const Profile& profile) {
    Random random(profile.unit);
    const auto from = [&](int low, int high) {
        return low + static_cast<int>(random.below(static_cast<uint32_t>(high - low + 1)));
    };
    if (profile.pelmo()) {
        const int cf1 = from(kPelmoLowestCf1, kPelmoLowestCf1 + 3);
        return {cf1, cf1 + 8, from(2, 6), from(3, 10)};
    }
    const int cf1 = from(1, 4);
    return {cf1, cf1 + 4, from(1, 4), from(4, 11), from(2, 13), from(0x7E, 0x89), from(3, 8), from(0x70, 0x8F)};
}

// The bridged pad is the darkest sample on Sorvix, and the only one above zero on Pelmo.
Bytes codingPadLines(const Profile& profile, const ScanRequest& scan) {
    const size_t at = kLineHeaderSize + (profile.pelmo() ? profile.moduleIndex / 2 : profile.moduleIndex);
    if (at >= scan.lineSize) return {};

    ByteWriter lines;
    for (size_t index = 0; index < scan.lineCount; ++index) {
        Bytes line = lineOf(scan, index, profile.pelmo() ? 0 : kPeakLevel);
        line[at] = level(profile.pelmo() ? 0x0F << 4 * (profile.moduleIndex % 2) : 20);
        lines.bytes(line);
    }
    return lines.take();
}

Bytes sweepLines(const Profile& profile, const ScanRequest& scan) {
    const Optima best = optimaOf(profile);
    ByteWriter lines;
    for (const Setting& setting : settingsOf(scan)) {
        Bytes line = lineOf(scan, setting.line, 0);
        for (size_t at = kLineHeaderSize; at < line.size(); ++at) {
            const auto byte = response(Target{scan.sweepTarget}, best, setting, at - kLineHeaderSize);
            if (!byte) return {};
            line[at] = *byte;
        }
        lines.bytes(line);
    }
    return lines.take();
}

}  // namespace ksr::sim
