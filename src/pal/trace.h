// Tracing: a record of where the library has been, for whoever must diagnose a machine in the field.
//
// A record holds a source file, a line and a level. It never holds data, so no secret can reach a trace.
#pragma once

#include <cstdint>
#include <source_location>

enum PalTraceLevel : uint8_t {
    PAL_TRACE_LEVEL_ERROR = 2,        // a failure that ends an operation: no memory, an exception
    PAL_TRACE_LEVEL_WARNING = 3,      // a failed check or call whose status is passed on
    PAL_TRACE_LEVEL_INFORMATION = 4,  // entry to and exit from the interface
    PAL_TRACE_LEVEL_VERBOSE = 5,      // steps of state machines, missing settings
};

namespace ksr {

// Writes one record if a session runs at that level or above. Any thread; costs one load when tracing is off.
void palTrace(PalTraceLevel level, std::source_location where = std::source_location::current()) noexcept;

// Starts a session if the settings ask for one, and stops it. Called by start-up and shut-down only.
void palTraceStart();
void palTraceStop();

}  // namespace ksr
