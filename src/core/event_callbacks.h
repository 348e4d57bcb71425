// The callbacks that listen to a client or a sensor, and the mask that filters what they hear.
#pragma once

#include <memory>
#include <mutex>

#include "core/event_mask.h"
#include "core/owned_list.h"
#include "ksr/events.h"

namespace ksr {

// Whether the calling thread is inside an application's callback, on whatever thread that runs: an event callback, or a
// workflow, which calls its progress callback on the caller's thread.
inline thread_local unsigned ksrCallbackDepth = 0;
inline bool ksrIsInCallback() { return ksrCallbackDepth != 0; }

struct KsrCallbackScope {
    KsrCallbackScope() { ++ksrCallbackDepth; }
    ~KsrCallbackScope() { --ksrCallbackDepth; }
    KsrCallbackScope(const KsrCallbackScope&) = delete;
};

// One registration. Any thread may use it.
class KsrCallbackNode {
public:
    KsrCallbackNode(KsrEventCallback callback, void* context) : callback_(callback), context_(context) {}

    bool is(KsrEventCallback callback, void* context) const { return callback_ == callback && context_ == context; }

    void call(KsrHandle source, const KsrEvent& event) {
        const std::lock_guard lock(calling_);
        if (removed_) return;
        const KsrCallbackScope scope;
        callback_(source, context_, &event);
    }

    // When this returns the callback is not running, unless it is the caller, and it never runs again.
    void silence() {
        const std::lock_guard lock(calling_);
        removed_ = true;
    }

    // The callback never starts again, but a call under way on another thread may still be running. For the service
    // thread, which must not wait for an application: a client's callbacks also run on the thread that registers them.
    void mute() { removed_ = true; }

    bool silenced() const { return removed_; }

    std::atomic<uint32_t> registration = 0;  // with the layer that the events come from, if it numbers them

private:
    const KsrEventCallback callback_;
    void* const context_;
    std::recursive_mutex calling_;
    std::atomic<bool> removed_ = false;
};

struct EventListeners {
    using Nodes = OwnedList<KsrCallbackNode>;

    // Takes out and silences every node with that callback and context.
    Nodes::Members remove(KsrEventCallback callback, void* context) {
        Nodes::Members removed = nodes.snapshot();
        std::erase_if(removed, [&](const auto& node) { return !node->is(callback, context); });
        for (const auto& node : removed) {
            nodes.remove(*node);
            node->silence();
        }
        return removed;
    }

    // For the end of their owner. Waits for nothing.
    void silenceAll() {
        for (const auto& node : nodes.abandon()) node->mute();
    }

    Nodes nodes;
    EventMask mask;
};

}  // namespace ksr
