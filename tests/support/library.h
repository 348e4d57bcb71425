// A running library with one client, for tests that go through the exports.
#pragma once

#include "ksr/ksr.h"
#include "tests/support/status.h"

namespace ksr::test {

class Library {
public:
    explicit Library(uint32_t flags = 0) : flags_(flags) { start(); }
    Library(const Library&) = delete;
    ~Library() { stop(); }

    void start() {
        ASSERT_OK(::ksrStartup(&system, flags_, nullptr));
        ASSERT_OK(::ksrClientCreateSys(system, &client));
    }

    void stop() {
        if (!system) return;
        EXPECT_OK(::ksrShutdown(std::exchange(system, nullptr)));
    }

    void restart() {
        stop();
        start();
    }

    KsrSystem* system = nullptr;
    KsrHandle client = 0;

private:
    const uint32_t flags_;
};

}  // namespace ksr::test
