// The objects that an owner has open: a system's clients, a client's sensors, matchers and databases.
#pragma once

#include <algorithm>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "pal/event.h"

namespace ksr {

// Any thread may use it. It is walked through a snapshot, so nothing ever waits or calls out under its lock.
template <class T>
class OwnedList {
public:
    using Members = std::vector<std::shared_ptr<T>>;

    // The event is set whenever a member leaves, for an owner that waits to see the list empty.
    explicit OwnedList(std::shared_ptr<PalEvent> memberLeft = nullptr) : memberLeft_(std::move(memberLeft)) {}

    // False once the list is sealed: the owner is going, and the opener must undo its open.
    [[nodiscard]] bool add(std::shared_ptr<T> member) {
        const std::lock_guard lock(mutex_);
        if (!sealed_) members_.push_back(std::move(member));
        return !sealed_;
    }

    void remove(const T& member) {
        std::shared_ptr<T> removed;  // outlives the lock
        const std::lock_guard lock(mutex_);
        const auto found = std::ranges::find(members_, &member, &std::shared_ptr<T>::get);
        if (found == members_.end()) return;
        removed = std::move(*found);
        members_.erase(found);
        if (memberLeft_) memberLeft_->set();
    }

    // In the order of their opening.
    Members snapshot() const {
        const std::lock_guard lock(mutex_);
        return members_;
    }

    bool empty() const {
        const std::lock_guard lock(mutex_);
        return members_.empty();
    }

    // Admits no more members, and gives those that there are.
    Members seal() {
        const std::lock_guard lock(mutex_);
        sealed_ = true;
        return members_;
    }

    // Seals the list and empties it.
    Members abandon() {
        const std::lock_guard lock(mutex_);
        sealed_ = true;
        return std::exchange(members_, {});
    }

private:
    mutable std::mutex mutex_;
    Members members_;
    bool sealed_ = false;
    const std::shared_ptr<PalEvent> memberLeft_;
};

}  // namespace ksr
