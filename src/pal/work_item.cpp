#include "pal/work_item.h"

#include <algorithm>

namespace ksr {

void WorkItem::setRunState(WorkItemRunState state) {
    WorkItemRunState current = runState_;
    while (current != WorkItemRunState::Finished && !runState_.compare_exchange_weak(current, state)) {
    }
}

std::optional<uint32_t> WorkItem::cancelCode() const {
    if (!cancelled_) return std::nullopt;
    return cancelCode_;
}

void palWorkItemTimerSet(WorkItem& item, Millis duration) {
    item.timerStart_ = palTimeGetMs();
    item.timerRemaining_ = duration;
}

bool palWorkItemTimerExpired(WorkItem& item) {
    const Millis now = palTimeGetMs();
    const Millis elapsed = now - item.timerStart_.value_or(now);
    item.timerStart_ = now;
    item.timerRemaining_ -= std::min(elapsed, item.timerRemaining_);
    return item.timerRemaining_ == 0;
}

Millis palWorkItemTimerRemaining(const WorkItem& item) { return item.timerRemaining_; }

void palWorkItemRun(WorkItem& item) noexcept {
    if (item.finished()) return;
    palTrace(PAL_TRACE_LEVEL_VERBOSE);
    if (palGuarded([&] { item.run(); }) != PAL_STATUS_SUCCESS) item.finish();
}

PalStatus WorkItemQueue::insert(WorkItemPtr item, const Placement& placement) {
    {
        const std::lock_guard lock(mutex_);
        if (closed_) return palFail(PAL_STATUS_FAILED);  // the item goes after the lock, with what it holds
        const std::optional<size_t> index = placement(items_);
        if (!index) return palFail(PAL_STATUS_ALREADY_QUEUED);
        item->sequence_ = ++sequenceCounter_;
        items_.insert(items_.begin() + static_cast<ptrdiff_t>(*index), std::move(item));
    }
    wake();
    return PAL_STATUS_SUCCESS;
}

WorkItemPtr WorkItemQueue::unlink(const WorkItem& item) {
    const auto place = std::ranges::find(items_, &item, &WorkItemPtr::get);
    if (place == items_.end()) return nullptr;
    WorkItemPtr unlinked = std::move(*place);
    items_.erase(place);
    return unlinked;
}

void WorkItemQueue::remove(const WorkItem& item) {
    WorkItemPtr removed;  // outlives the lock
    const std::lock_guard lock(mutex_);
    removed = unlink(item);
}

void WorkItemQueue::moveToBack(const WorkItem& item) {
    const std::lock_guard lock(mutex_);
    if (WorkItemPtr moved = unlink(item)) items_.push_back(std::move(moved));
}

void WorkItemQueue::clear() {
    while (const WorkItemPtr item = front()) {
        item->finish();
        remove(*item);
    }
}

void WorkItemQueue::close() {
    {
        const std::lock_guard lock(mutex_);
        closed_ = true;
    }
    clear();
}

bool WorkItemQueue::empty() const {
    const std::lock_guard lock(mutex_);
    return items_.empty();
}

WorkItemPtr WorkItemQueue::front() const {
    const std::lock_guard lock(mutex_);
    return items_.empty() ? nullptr : items_.front();
}

WorkItemQueue::Items WorkItemQueue::snapshot() const {
    const std::lock_guard lock(mutex_);
    return items_;
}

WorkItemPtr WorkItemQueue::find(const WorkItemPredicate& fits) const {
    const std::lock_guard lock(mutex_);
    const auto found = std::ranges::find_if(items_, [&](const auto& item) { return !item->finished() && fits(*item); });
    return found == items_.end() ? nullptr : *found;
}

void WorkItemQueue::wake() const {
    if (wakeEvent_) wakeEvent_->set();
}

PalStatus palWorkItemQueue(WorkItemQueue& queue, WorkItemPtr item) {
    return queue.insert(std::move(item), [](const WorkItemQueue::Items& items) { return items.size(); });
}

PalStatus palWorkItemQueueAtFront(WorkItemQueue& queue, WorkItemPtr item) {
    return queue.insert(std::move(item), [](const WorkItemQueue::Items&) { return size_t{0}; });
}

PalStatus palWorkItemQueueUnique(WorkItemQueue& queue, WorkItemPtr item, const WorkItemPredicate& isDuplicate) {
    return queue.insert(std::move(item), [&](const WorkItemQueue::Items& items) -> std::optional<size_t> {
        for (const WorkItemPtr& other : items) {
            if (!other->finished() && isDuplicate(*other)) return std::nullopt;
        }
        return items.size();
    });
}

PalStatus palWorkItemQueueDetached(WorkItemQueue& queue, WorkItemPtr item, const WorkItemPredicate& isDeviceLoss) {
    return queue.insert(std::move(item), [&](const WorkItemQueue::Items& items) {
        size_t losses = 0;
        while (losses < items.size() && isDeviceLoss(*items[losses])) ++losses;
        return std::min(losses + 1, items.size());
    });
}

void palWorkItemCancel(WorkItemQueue& queue, uint32_t sequence, uint32_t cancelCode) {
    if (const WorkItemPtr item = queue.find([&](const WorkItem& queued) { return queued.sequence() == sequence; })) {
        item->cancelCode_ = cancelCode;
        item->cancelled_ = true;
    }
}

ServiceVisit palWorkItemRunEach(WorkItemQueue& queue, Millis budget) {
    const Millis start = palTimeGetMs();
    ServiceVisit visit;
    for (const WorkItemPtr& item : queue.snapshot()) {
        if (palTimeSince(start) > budget) {
            visit.busy = true;
            break;
        }
        palWorkItemRun(*item);
        if (item->finished()) {
            // Its completion may have let an item of a service that was already visited go on.
            visit.busy = true;
            queue.remove(*item);
            continue;
        }
        queue.moveToBack(*item);
        if (item->runState() == WorkItemRunState::Waiting) {
            visit.wakeWithin(palWorkItemTimerRemaining(*item));
        } else {
            visit.busy = true;
        }
    }
    return visit;
}

}  // namespace ksr
