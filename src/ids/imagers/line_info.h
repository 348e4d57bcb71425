// Some sensors estimate the finger's motion themselves, and send the result within each line.
#pragma once

#include "flex/capture_params.h"
#include "ids/imagers/row_store.h"

namespace ksr {

enum class LineInfoMode : uint32_t { kNone = 0, kShort = 1, kLong = 3 };

// What the capture command asked for. PAL_STATUS_FAILED for a malformed request or an unknown mode.
Result<LineInfoMode> lineInfoModeOf(const ScsCaptureParams& capture);

// Nothing without a mode. Numbers that the line is too short to hold are 0.
std::optional<MotionEstimates> irDliRTReadLineInfo(LineInfoMode mode, ByteView rawLine, size_t sampleCount);

}  // namespace ksr
