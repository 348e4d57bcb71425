/*
 * Gathers wake-ups and port changes from other threads for the one that calls wait() and
 * takeDueChange(). Each kind of deadline has a single slot, while requested changes queue in
 * order.
 */
#include "sim/host/agenda.h"

namespace ksr::sim {

void Agenda::dataReady(Millis delay) { schedule(data_, delay); }
void Agenda::reenumerate(Millis delay) { schedule(reenumeration_, delay); }

void Agenda::schedule(std::optional<Deadline>& slot, Millis delay) {
    {
        const std::lock_guard lock(mutex_);
        // The earlier deadline wins: with 10 ms left, a call for 50 ms changes nothing.
        if (slot && slot->remaining() <= delay) return;
        slot.emplace(delay);
    }
    wake_.set();
}

void Agenda::request(PortChange change) {
    const std::lock_guard lock(mutex_);
    changes_.push_back(change);
    wake_.set();
}

std::optional<PortChange> Agenda::takeDueChange() {
    const std::lock_guard lock(mutex_);
    if (!changes_.empty()) {
        const PortChange change = changes_.front();
        changes_.pop_front();
        return change;
    }
    if (!reenumeration_ || !reenumeration_->passed()) return std::nullopt;
    reenumeration_.reset();
    return PortChange::Reenumerate;
}

void Agenda::cancelChanges() {
    const std::lock_guard lock(mutex_);
    changes_.clear();
    reenumeration_.reset();
}

void Agenda::wait(Millis longest) {
    const Deadline deadline(longest);
    std::unique_lock lock(mutex_);
    while (changes_.empty()) {
        Millis remaining = deadline.remaining();
        for (const auto& slot : {data_, reenumeration_}) {
            if (slot) remaining = std::min(remaining, slot->remaining());
        }
        if (remaining == 0) break;
        // Others can post only while the lock is free. After a wake the loop recomputes, since a
        // nearer deadline may have come.
        lock.unlock();
        wake_.wait(remaining);
        lock.lock();
    }
    // A due re-enumeration stays set, for takeDueChange() to consume.
    if (data_ && data_->passed()) data_.reset();
}

}  // namespace ksr::sim
