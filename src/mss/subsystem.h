// The matcher service: a queue of requests that the pump runs one at a time. It has no thread of its own.
#pragma once

#include "pal/work_item.h"

namespace ksr {

enum class MatcherRequest : uint32_t {
    Open,
    Close,
    CheckImage,
    MakeTemplate,
    AddImage,
    MatchTemplates,
    Identify,
    IdentifyRanked,
    ExtractProbe,
};

struct MatcherSubsystem final : Service {
    explicit MatcherSubsystem(std::shared_ptr<PalEvent> wakeEvent) : queue(std::move(wakeEvent)) {}

    ServiceVisit run(Millis budget) override { return palWorkItemRunEach(queue, budget); }

    WorkItemQueue queue;
};

inline std::shared_ptr<MatcherSubsystem> mssSubsystemCreate(std::shared_ptr<PalEvent> wakeEvent) {
    return std::make_shared<MatcherSubsystem>(std::move(wakeEvent));
}

// Drops the queued requests with all that they hold; their callers, and any later ones, fail at once.
inline void mssSubsystemDestroy(MatcherSubsystem& subsystem) { subsystem.queue.close(); }

}  // namespace ksr
