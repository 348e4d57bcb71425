// What each fuzzer defines. driver.cpp connects the two functions to libFuzzer.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <source_location>
#include <vector>

#include "pal/bytes.h"

namespace ksr::fuzz {

// Valid inputs to start from, made by the code that writes the format. No binary seeds are kept in the repository.
std::vector<Bytes> seeds();

// Feeds one input to the code under test. An exception that escapes is a finding, like a crash.
void run(ByteView input);

// For what must hold whatever the input.
inline void require(bool invariant, std::source_location where = std::source_location::current()) {
    if (invariant) return;
    std::fprintf(stderr, "%s:%u: an invariant is broken\n", where.file_name(), where.line());
    std::abort();
}

}  // namespace ksr::fuzz
