// What happened between two stretches of steady motion, judged by the delays as they were measured.
//
// A resting finger leaves a sawtooth of long delays: the search clings to the last line that differed, loses it, and
// jumps. The thresholds are empirical.
#pragma once

#include "ids/imagers/curve.h"

namespace ksr {

enum class GapVerdict { kUnremarkable = 0, kPause = 1, kTracked = 2, kCrawl = 3 };

GapVerdict classifyGap(const Curve& measuredDelays, int first, int last);

}  // namespace ksr
