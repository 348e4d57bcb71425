#include "tests/product/os/census.h"

#include <filesystem>

namespace ksr::test {

Census takeCensus() {
    const std::filesystem::directory_iterator threads("/proc/self/task");
    return {.threads = static_cast<size_t>(std::distance(begin(threads), end(threads)))};
}

void startSystemThreads() {}

}  // namespace ksr::test
