// The guard around every exported function: it traces entry and exit, and lets no exception reach the caller.
#pragma once

#include <functional>

#include "ksr/types.h"
#include "pal/result.h"

namespace ksr {

// For a function that returns a status.
template <class Body>
PalStatus exported(Body&& body, std::source_location where = std::source_location::current()) noexcept {
    palTrace(PAL_TRACE_LEVEL_INFORMATION, where);
    const PalStatus status = palGuarded(body, where);
    palTrace(PAL_TRACE_LEVEL_INFORMATION, where);
    return status;
}

// For a function that returns a value; `fallback` is its answer when the body throws.
template <class Value, class Body>
Value exportedValue(Value fallback, Body&& body,
                    std::source_location where = std::source_location::current()) noexcept {
    exported([&] { fallback = body(); }, where);
    return fallback;
}

// For a function that reads one number of an object that may be null; `absent` is its answer then.
template <class Pointer, class Read>
uint32_t exportedField(const Pointer& object, Read&& read, uint32_t absent = 0,
                       std::source_location where = std::source_location::current()) noexcept {
    return exportedValue(
        absent, [&] { return object ? static_cast<uint32_t>(std::invoke(read, *object)) : absent; }, where);
}

}  // namespace ksr
