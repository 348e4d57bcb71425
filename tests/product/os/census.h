// What this process holds of the things that a library could leave behind.
#pragma once

#include <cstddef>

namespace ksr::test {

struct Census {
    size_t threads = 0;
    size_t windows = 0;  // top-level ones, hidden or not

    bool operator==(const Census&) const = default;
};

Census takeCensus();

// Has the system start the threads that it would start at the library's first call, and never ends.
void startSystemThreads();

}  // namespace ksr::test
