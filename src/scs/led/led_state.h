// What the LED code keeps.
#pragma once

namespace ksr {

// For the subsystem.
struct ScsLedConfig {};

// For each sensor handle.
struct ScsLedState {};

}  // namespace ksr
