// A value behind a lock of its own, for what is too large for an atomic. Any thread may use it.
#pragma once

#include <mutex>
#include <utility>

namespace ksr {

template <class T>
class Locked {
public:
    T get() const {
        const std::lock_guard lock(mutex_);
        return value_;
    }

    // The old value is destroyed outside the lock.
    void set(T value) {
        with([&](T& held) { std::swap(held, value); });
    }

    // Runs `body` on the value under the lock, which is a leaf: the body neither waits nor calls out.
    template <class Body>
    auto with(Body&& body) {
        const std::lock_guard lock(mutex_);
        return body(value_);
    }

private:
    mutable std::mutex mutex_;
    T value_{};
};

}  // namespace ksr
