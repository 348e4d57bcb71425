#include "flex/baseline.h"

#include <cstdlib>

namespace ksr {
namespace {

constexpr uint8_t kMidGrey = 128;
constexpr uint32_t kLoudestBareLine = 16;  // mean absolute deviation
constexpr int kWidestSpread = 130;         // between the brightest and the darkest pixel of a baseline

struct Survey {
    std::vector<Bytes> quietLines;  // samples only
    uint32_t deviationSum = 0;
    size_t rejected = 0;
};

bool exceeds(uint32_t deviation, uint64_t limit) { return deviation > limit + 3 || deviation > limit + limit / 4; }

Bytes decodeSamples(const FlexParamRecord& record, const IrLineLayout& layout, ByteView raw) {
    const bool programmed = record.selector == DecodingSelector::kSequenceProgram;
    Bytes line(kLineHeaderSize + record.sampleCount());
    irDecodeLine(raw, line, layout, {.useLayoutDepth = programmed, .compressedRange = programmed});
    line.erase(line.begin(), line.begin() + kLineHeaderSize);
    for (const auto [first, last] : record.columnFixes.ranges) {
        std::fill(line.begin() + first, line.begin() + last + 1, kMidGrey);
    }
    return line;
}

Survey survey(const FlexParamRecord& record, const IrLineLayout& layout, const ScsDataBlock& lines, uint32_t limit) {
    Survey result;
    if (lines.elementSize <= kLineHeaderSize) return result;
    ByteReader reader(lines.data);
    for (uint32_t i = 0; i < lines.elementCount && reader.remaining() >= lines.elementSize; ++i) {
        Bytes samples = decodeSamples(record, layout, reader.bytes(lines.elementSize));
        const uint32_t deviation = meanAbsoluteDeviation(samples);
        if (exceeds(deviation, limit) && deviation > kLoudestBareLine) {
            ++result.rejected;
        } else if (deviation > 0) {  // a line without any noise was never sensed
            result.deviationSum += deviation;
            result.quietLines.push_back(std::move(samples));
        }
    }
    return result;
}

Bytes meanOf(const std::vector<Bytes>& lines) {
    Bytes mean(lines.front().size());
    for (size_t i = 0; i < mean.size(); ++i) {
        size_t sum = 0;
        for (const Bytes& line : lines) sum += line[i];
        mean[i] = static_cast<uint8_t>(sum / lines.size());
    }
    return mean;
}

const Bytes& closestTo(const Bytes& mean, const std::vector<Bytes>& lines) {
    return *std::ranges::min_element(lines, {}, [&](const Bytes& line) {
        int distance = 0;
        for (size_t i = 0; i < mean.size(); ++i) distance += std::abs(line[i] - mean[i]);
        return distance;
    });
}

}  // namespace

PalStatus irBaselineCompute(const FlexParamRecord& record, const SensorRegisters& registers, uint32_t bitDepth,
                            ScsDataBlock& lines, uint32_t& varianceLimit, ScsDataBlock& derived) {
    PAL_TRY_ASSIGN(const IrLineLayout layout, irLayoutBuild(record, registers, bitDepth));
    const auto [quietLines, deviationSum, rejected] = survey(record, layout, lines, varianceLimit);

    lines.kind = ScsDataBlock::Kind::kRejected;
    if (quietLines.empty() || rejected > lines.elementCount / 4) return PAL_STATUS_SUCCESS;
    const auto deviation = static_cast<uint32_t>(deviationSum / quietLines.size());
    if (varianceLimit != 0 && (exceeds(deviation, varianceLimit) || deviation > kLoudestBareLine)) {
        return PAL_STATUS_SUCCESS;
    }
    const Bytes mean = meanOf(quietLines);
    const auto [darkest, brightest] = std::ranges::minmax(mean);
    if (brightest - darkest > kWidestSpread) return PAL_STATUS_SUCCESS;

    lines.kind = ScsDataBlock::Kind::kUsable;
    Bytes line = ByteWriter().fill(kLineHeaderSize).bytes(mean).take();
    derived = {ScsDataBlock::Kind::kUsable, static_cast<uint32_t>(line.size()), 1, std::move(line)};
    varianceLimit = meanAbsoluteDeviation(closestTo(mean, quietLines));
    return PAL_STATUS_SUCCESS;
}

}  // namespace ksr
