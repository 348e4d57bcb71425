// Work spread over processes. Threads would not do: engine M1 has one state for each process.
#pragma once

#include <functional>
#include <vector>

#include "pal/bytes.h"

namespace ksr::accuracy {

// Runs `work(0)` to `work(count - 1)` at once, each in a copy of this process, which must have no other threads. Gives
// what each returned, and throws if one failed.
std::vector<Bytes> inProcesses(unsigned count, const std::function<Bytes(unsigned)>& work);

}  // namespace ksr::accuracy
