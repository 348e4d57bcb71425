#include "pal/work_item.h"

#include <gmock/gmock.h>

#include <thread>

#include "pal/blocking_call.h"
#include "tests/support/status.h"
#include "tests/support/test_clock.h"

namespace ksr {
namespace {

using testing::ElementsAre;
using Ids = std::vector<uint32_t>;

// Does nothing but end each step in the given state.
struct Lingering final : WorkItem {
    explicit Lingering(uint32_t id, WorkItemRunState after = WorkItemRunState::Waiting, Millis timeout = 0)
        : WorkItem(id, timeout), state(after) {}
    void run() override { setRunState(state); }
    WorkItemRunState state;
};

WorkItemPtr item(uint32_t id) { return std::make_shared<Lingering>(id); }

Ids idsOf(const WorkItemQueue& queue) {
    Ids ids;
    for (const auto& queued : queue.snapshot()) ids.push_back(queued->witId());
    return ids;
}

TEST(WorkItemQueue, KeepsOrderNumbersItsItemsAndWakesItsService) {
    const auto wake = std::make_shared<PalEvent>();
    WorkItemQueue queue(wake);
    palWorkItemQueue(queue, item(5));
    palWorkItemQueue(queue, item(6));
    palWorkItemQueueAtFront(queue, item(4));
    palWorkItemQueue(queue, item(6));
    EXPECT_OK(wake->wait(0));
    EXPECT_THAT(idsOf(queue), ElementsAre(4, 5, 6, 6));

    palWorkItemCancel(queue, 3, 501);
    EXPECT_EQ(queue.front()->cancelCode(), 501u);
    const WorkItemPtr removed = palWorkItemRemoveById(queue, 6);
    EXPECT_EQ(removed->sequence(), 2u);
    EXPECT_EQ(removed->cancelCode(), std::nullopt);
    EXPECT_EQ(palWorkItemRemoveById(queue, 9), nullptr);
    EXPECT_THAT(idsOf(queue), ElementsAre(4, 5, 6));
}

TEST(WorkItemQueue, ADetachOvertakesAllButTheItemInProgress) {
    const std::pair<Ids, Ids> cases[] = {{{}, {70}}, {{72, 5, 9}, {72, 5, 70, 9}}, {{71, 72}, {71, 72, 70}}};
    for (const auto& [before, after] : cases) {
        WorkItemQueue queue;
        for (const uint32_t id : before) palWorkItemQueue(queue, item(id));
        palWorkItemQueueDetached(queue, item(70), [](const WorkItem& queued) { return queued.witId() >= 70; });
        EXPECT_EQ(idsOf(queue), after);
    }
}

TEST(WorkItemQueue, RacingThreadsQueueAUniqueItemOnce) {
    constexpr uint32_t kIds = 200;
    WorkItemQueue queue;
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([&] {
            for (uint32_t id = 0; id < kIds; ++id) {
                palWorkItemQueueUnique(queue, item(id), [id](const WorkItem& queued) { return queued.is(id); });
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(queue.snapshot().size(), kIds);
}

TEST(WorkItem, CountdownConsumesTimeAcrossTheClocksWrap) {
    test::TestClock clock(0);
    clock.advance(0xFFFFFFF0 - palTimeGetMs());
    Lingering waiting(1);
    palWorkItemTimerSet(waiting, 100);
    clock.advance(30);
    EXPECT_FALSE(palWorkItemTimerExpired(waiting));
    EXPECT_EQ(palWorkItemTimerRemaining(waiting), 70u);
    clock.advance(80);
    EXPECT_TRUE(palWorkItemTimerExpired(waiting));
    EXPECT_EQ(palWorkItemTimerRemaining(waiting), 0u);
}

TEST(WorkItem, AVisitSleepsUntilTheNearestCountdownUnlessAnItemWantsToRun) {
    WorkItemQueue queue;
    palWorkItemQueue(queue, std::make_shared<Lingering>(1, WorkItemRunState::Waiting, 300));
    palWorkItemQueue(queue, std::make_shared<Lingering>(2, WorkItemRunState::Waiting, 120));
    const ServiceVisit visit = palWorkItemRunEach(queue, kForever);
    EXPECT_FALSE(visit.busy);
    EXPECT_EQ(visit.nextWake, 120u);

    palWorkItemQueue(queue, std::make_shared<Lingering>(3, WorkItemRunState::RunAgain));
    EXPECT_TRUE(palWorkItemRunEach(queue, kForever).busy);
}

TEST(BlockingCall, TellsWorkThatTimedOutFromAWaiterThatLeft) {
    KsrSyncCall<> answered;
    answered.completion()(PAL_STATUS_TIMEOUT);
    EXPECT_STATUS(PAL_STATUS_TIMEOUT, answered.wait(0));
    EXPECT_FALSE(answered.timedOut());

    Completion<std::shared_ptr<int>> late;
    {
        KsrSyncCall<std::shared_ptr<int>> abandoned;
        late = abandoned.completion();
        EXPECT_STATUS(PAL_STATUS_TIMEOUT, abandoned.wait(0, [] { FAIL() << "a poll must not pump"; }));
        EXPECT_TRUE(abandoned.timedOut());
    }
    const auto value = std::make_shared<int>();
    late(value);
    EXPECT_EQ(value.use_count(), 1) << "a late result is dropped";
}

TEST(BlockingCall, FailsAtOnceWhenItsWorkThrowsOrIsDropped) {
    WorkItemQueue queue;
    KsrSyncCall<> throwing;
    palWorkItemQueue(queue, makeWorkItem(1, [done = throwing.completion()] { throw std::bad_alloc(); }));
    EXPECT_STATUS(PAL_STATUS_FAILED, throwing.wait(kForever, [&] { palWorkItemRunEach(queue, kForever); }));

    queue.close();
    KsrSyncCall<> refused;
    EXPECT_STATUS(
        PAL_STATUS_FAILED,
        palWorkItemQueue(queue, makeWorkItem(1, [done = refused.completion()] { done(PAL_STATUS_SUCCESS); })));
    EXPECT_STATUS(PAL_STATUS_FAILED, refused.wait(kForever));
}

// A closed queue takes nothing, whichever way an item is posted, and says so.
TEST(WorkItemQueue, AClosedQueueRefusesEveryPost) {
    WorkItemQueue queue;
    queue.close();
    const auto never = [](const WorkItem&) { return false; };
    EXPECT_STATUS(PAL_STATUS_FAILED, palWorkItemQueue(queue, item(5)));
    EXPECT_STATUS(PAL_STATUS_FAILED, palWorkItemQueueAtFront(queue, item(5)));
    EXPECT_STATUS(PAL_STATUS_FAILED, palWorkItemQueueUnique(queue, item(5), never));
    EXPECT_STATUS(PAL_STATUS_FAILED, palWorkItemQueueDetached(queue, item(70), never));
    EXPECT_TRUE(queue.empty());
}

TEST(BlockingCall, TimingOutJustAsItCompletesGivesOneWholeAnswer) {
    for (int round = 0; round < 400; ++round) {
        std::thread worker;
        {
            KsrSyncCall<std::string> call;
            worker = std::thread([done = call.completion(), round] {
                std::this_thread::sleep_for(std::chrono::microseconds(round * 3));
                done(std::string(100, 'x'));
            });
            const Result<std::string> result = call.wait(1);
            EXPECT_EQ(result.valueOr("none"), call.timedOut() ? "none" : std::string(100, 'x'));
        }
        worker.join();
    }
}

}  // namespace
}  // namespace ksr
