// Work items and their queues. Every service of the library is a queue of resumable state machines: any thread posts
// an item, and the one thread that runs the service gives it a step at a time until it is finished.
#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "pal/clock.h"
#include "pal/event.h"
#include "pal/result.h"

namespace ksr {

enum class WorkItemRunState {
    New,
    Waiting,   // for a completion or its countdown; its service may sleep
    RunAgain,  // at the next visit
    Finished,  // its service drops it
};

// One unit of work. It owns its arguments and its completion as members, so it refers to nothing of its poster's
// that could go away. What it hands to another service holds shared_from_this(): a late completion finds it alive.
class WorkItem : public std::enable_shared_from_this<WorkItem> {
public:
    // `id` is from the owning service's enum of work. The time-out loads the countdown but does not start it.
    template <class Id>
    explicit WorkItem(Id id, Millis timeout = 0) : witId_(static_cast<uint32_t>(id)), timerRemaining_(timeout) {}
    virtual ~WorkItem() = default;

    // One step, on the thread that runs the service, with no lock of the queue held.
    virtual void run() = 0;

    template <class Id>
    bool is(Id id) const {
        return witId_ == static_cast<uint32_t>(id);
    }
    uint32_t witId() const { return witId_; }
    uint32_t sequence() const { return sequence_; }  // unique within its queue, from 1

    WorkItemRunState runState() const { return runState_; }
    bool finished() const { return runState_ == WorkItemRunState::Finished; }
    // Any thread. An item that is finished stays so, and is not run again.
    void setRunState(WorkItemRunState state);
    void finish() { setRunState(WorkItemRunState::Finished); }

    // The code that palWorkItemCancel left for the item to notice, if any.
    std::optional<uint32_t> cancelCode() const;

private:
    friend class WorkItemQueue;
    friend void palWorkItemTimerSet(WorkItem&, Millis);
    friend bool palWorkItemTimerExpired(WorkItem&);
    friend Millis palWorkItemTimerRemaining(const WorkItem&);
    friend void palWorkItemCancel(class WorkItemQueue&, uint32_t, uint32_t);

    const uint32_t witId_;
    uint32_t sequence_ = 0;
    std::atomic<WorkItemRunState> runState_ = WorkItemRunState::New;
    std::atomic<bool> cancelled_ = false;
    std::atomic<uint32_t> cancelCode_ = 0;
    std::optional<Millis> timerStart_;
    Millis timerRemaining_;
};

using WorkItemPtr = std::shared_ptr<WorkItem>;
using WorkItemPredicate = std::function<bool(const WorkItem&)>;

// An item that is done in one step.
template <class Id, class Body>
WorkItemPtr makeWorkItem(Id id, Body body) {
    struct OneStep final : WorkItem {
        OneStep(Id itemId, Body&& itemBody) : WorkItem(itemId), step(std::move(itemBody)) {}
        void run() override {
            step();
            finish();
        }
        Body step;
    };
    return std::make_shared<OneStep>(id, std::move(body));
}

// The countdown belongs to the thread that runs the item. The first test starts one that was only loaded.
void palWorkItemTimerSet(WorkItem& item, Millis duration);
bool palWorkItemTimerExpired(WorkItem& item);
Millis palWorkItemTimerRemaining(const WorkItem& item);  // as of the last test

// Gives an unfinished item one step. One that throws is finished, and takes its completion with it.
void palWorkItemRun(WorkItem& item) noexcept;

// What a visit to a service reports to the loop that runs it.
struct ServiceVisit {
    bool busy = false;    // another visit should follow at once
    Millis nextWake = 0;  // the longest that it can sleep; 0 when it has no wish

    void wakeWithin(Millis wish) {
        if (wish != 0 && (nextWake == 0 || wish < nextWake)) nextWake = wish;
    }
};

// Something that a loop visits. One thread at a time calls run(), which returns within about `budget`.
class Service {
public:
    virtual ~Service() = default;
    virtual ServiceVisit run(Millis budget) = 0;
};

// An ordered list of items that any thread may use. An item stays in its place while it runs, so it can be found and
// cancelled. Predicates run under the queue's lock and must not use the queue; items are destroyed outside it.
class WorkItemQueue {
public:
    using Items = std::deque<WorkItemPtr>;
    // Chooses the index at which a new item goes, or refuses it.
    using Placement = std::function<std::optional<size_t>(const Items&)>;

    // The event, if any, is set after every insertion.
    explicit WorkItemQueue(std::shared_ptr<PalEvent> wakeEvent = nullptr) : wakeEvent_(std::move(wakeEvent)) {}

    // Chooses the place and inserts under one hold of the lock. PAL_STATUS_ALREADY_QUEUED when the placement refused;
    // PAL_STATUS_FAILED once the queue is closed, the item then being dropped unrun.
    PalStatus insert(WorkItemPtr item, const Placement& placement);
    void remove(const WorkItem& item);
    void moveToBack(const WorkItem& item);
    // Drops every item unrun, and whatever their destruction queues.
    void clear();
    // The same, for good: from now on an insertion fails and drops its item, so a blocking call fails at once.
    void close();

    bool empty() const;
    WorkItemPtr front() const;
    Items snapshot() const;
    // The first unfinished item that fits, or null.
    WorkItemPtr find(const WorkItemPredicate& fits) const;

    void wake() const;

private:
    WorkItemPtr unlink(const WorkItem& item);

    mutable std::mutex mutex_;
    Items items_;
    uint32_t sequenceCounter_ = 0;
    bool closed_ = false;
    const std::shared_ptr<PalEvent> wakeEvent_;
};

// Each fails with PAL_STATUS_FAILED on a closed queue, whose item is destroyed with its completion uncalled.
PalStatus palWorkItemQueue(WorkItemQueue& queue, WorkItemPtr item);
PalStatus palWorkItemQueueAtFront(WorkItemQueue& queue, WorkItemPtr item);
// PAL_STATUS_ALREADY_QUEUED when an unfinished item counts as a duplicate.
PalStatus palWorkItemQueueUnique(WorkItemQueue& queue, WorkItemPtr item, const WorkItemPredicate& isDuplicate);
// Queues the news that a device has gone: behind the first item that is not such news itself, which is usually in
// progress and must not be overtaken, but ahead of all that still waits.
PalStatus palWorkItemQueueDetached(WorkItemQueue& queue, WorkItemPtr item, const WorkItemPredicate& isDeviceLoss);

// Marks an item; it notices at its next step.
void palWorkItemCancel(WorkItemQueue& queue, uint32_t sequence, uint32_t cancelCode);

// Takes the first item with that id out of the queue. Null when there is none.
template <class Id>
WorkItemPtr palWorkItemRemoveById(WorkItemQueue& queue, Id id) {
    WorkItemPtr item = queue.find([id](const WorkItem& queued) { return queued.is(id); });
    if (item) queue.remove(*item);
    return item;
}

// The usual visit: one step for each item that is queued now, in order, while the budget lasts. It is busy when an
// item ran that is not merely waiting, or when the budget ran out.
ServiceVisit palWorkItemRunEach(WorkItemQueue& queue, Millis budget);

}  // namespace ksr
