// The settings of engine M3: the constants of its records, which belong to an installation.
#pragma once

#include "mss/matchers/ksrqz/context.h"

namespace ksr {

// Reads the settings afresh.
m3::EngineContext m3ContextFromSettings();

}  // namespace ksr
