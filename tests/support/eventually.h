// Waiting in a test for what another thread must bring about.
#pragma once

#include <chrono>
#include <thread>

namespace ksr::test {

// How long a test waits for what must happen: real time, whatever the library's clock does, and only spent on failure.
inline constexpr std::chrono::seconds kPatience{60};

// Polls until `condition` holds; false when patience runs out.
template <class Condition>
[[nodiscard]] bool eventually(Condition&& condition) {
    const auto end = std::chrono::steady_clock::now() + kPatience;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace ksr::test
