#include "ids/imagers/line_info.h"

#include "flex/record_stream.h"
#include "ids/imagers/correlation.h"

namespace ksr {

Result<LineInfoMode> lineInfoModeOf(const ScsCaptureParams& capture) {
    constexpr size_t kSizeAndCount = 4;  // before the command's records
    constexpr uint16_t kTrackingRecord = 45;
    constexpr size_t kTrackingRecordSize = 28;
    constexpr uint32_t kUnknownMode = 2;

    // The command may end in padding, so a script that breaks off simply has no such record.
    const ByteView script = ByteReader(capture.getPrintParams).skip(kSizeAndCount).rest();
    const auto record = scsRecordStreamFind(script, kTrackingRecord).valueOr(std::nullopt);
    if (!record) return LineInfoMode::kNone;
    if (record->payload.size() != kTrackingRecordSize) return palFail(PAL_STATUS_FAILED);

    const uint32_t mode = loadU32(record->payload, 0) >> 9 & 3;
    if (mode == kUnknownMode) return palFail(PAL_STATUS_FAILED);
    return static_cast<LineInfoMode>(mode);
}

std::optional<MotionEstimates> irDliRTReadLineInfo(LineInfoMode mode, ByteView rawLine, size_t sampleCount) {
    if (mode == LineInfoMode::kNone) return std::nullopt;

    // It takes the place of the last samples: 16 or 42 bytes before their count, {score / 64, delay, shift} twice.
    ByteReader reader(rawLine);
    reader.seek(sampleCount - (mode == LineInfoMode::kShort ? 16 : 42));
    MotionEstimates estimates;
    for (MotionEstimate& estimate : estimates) {
        estimate.correlation = static_cast<uint8_t>(dliIntSqrt(reader.u8() * 64u));
        estimate.delay = reader.u8();
        estimate.shift = static_cast<int8_t>(reader.u8());
    }
    return estimates;
}

}  // namespace ksr
