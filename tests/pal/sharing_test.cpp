#include <thread>

#include "pal/os/named_pipe.h"
#include "pal/os/process.h"
#include "pal/os/shared_objects.h"
#include "pal/os/thread.h"
#include "pal/text.h"
#include "tests/support/sandbox.h"
#include "tests/support/status.h"

namespace ksr::test {
namespace {

struct Guarded {
    PalCriticalSection section = nullptr;
    uint32_t threadId = 0;
    bool knewItself = false;
};

unsigned KSR_THREAD_CALL checkOwnId(void* argument) {
    Guarded& guarded = *static_cast<Guarded*>(argument);
    ::palCriticalSectionAcquire(guarded.section);
    guarded.knewItself = palThreadIsCurrent(guarded.threadId);
    return ::palCriticalSectionRelease(guarded.section);
}

TEST(ThreadExports, AThreadWaitsUntilTheLockIsWhollyReleased) {
    Guarded guarded;
    EXPECT_STATUS(PAL_STATUS_NOT_INITIALIZED, ::palCriticalSectionInitialize(nullptr));
    EXPECT_STATUS(PAL_STATUS_INVALID_HANDLE, ::palCriticalSectionAcquire(nullptr));
    ASSERT_OK(::palCriticalSectionInitialize(&guarded.section));
    ASSERT_OK(::palCriticalSectionAcquire(guarded.section));
    ASSERT_OK(::palCriticalSectionAcquire(guarded.section));

    PalSyncObject* thread = nullptr;
    EXPECT_STATUS(PAL_STATUS_INVALID_PARAMETER, ::palThreadBegin(0, nullptr, nullptr, 0, &thread, &guarded.threadId));
    ASSERT_OK(::palThreadBegin(4096, checkOwnId, &guarded, 0, &thread, &guarded.threadId));
    EXPECT_OK(::palCriticalSectionRelease(guarded.section));
    EXPECT_STATUS(PAL_STATUS_TIMEOUT, palThreadWait(*thread, 20));
    EXPECT_OK(::palCriticalSectionRelease(guarded.section));
    EXPECT_OK(palThreadWait(*thread, kForever));
    EXPECT_TRUE(guarded.knewItself);
    palThreadClose(thread);
    EXPECT_OK(::palCriticalSectionFree(guarded.section));
}

TEST(SharedObjects, MemoryLivesAsLongAsItsLastUser) {
    auto first = palSharedMemoryCreate("memory", 100);
    first->bytes()[99] = 7;
    auto second = palSharedMemoryOpen("memory", 100);
    first.reset();
    EXPECT_EQ(second->bytes()[99], 7);
    EXPECT_FALSE(palSharedMemoryOpen("memory", 1 << 20));
    second.reset();
    EXPECT_FALSE(palSharedMemoryOpen("memory", 100));
    EXPECT_EQ(palSharedMemoryCreate("memory", 100)->bytes()[99], 0);
}

TEST(SharedObjects, AMutexBelongsToOneThread) {
    const auto mutex = palMutexCreate(true, "mutex");
    std::jthread([] {
        const auto same = palMutexCreate(true, "mutex");
        EXPECT_STATUS(PAL_STATUS_TIMEOUT, same->wait(5));
    }).join();
    EXPECT_OK(mutex->wait(0));
    EXPECT_OK(mutex->release());
    EXPECT_OK(mutex->release());
}

TEST(SharedObjects, SemaphoresCountToOneAndEventsWake) {
    const auto semaphore = palSemaphoreCreate("semaphore", true);
    EXPECT_STATUS(PAL_STATUS_FAILED, semaphore->release());
    EXPECT_OK(palSemaphoreOpen("semaphore")->wait(0));
    EXPECT_STATUS(PAL_STATUS_TIMEOUT, semaphore->wait(5));

    const auto event = palEventCreateEx(true, false, "event");
    const std::jthread setter([] { EXPECT_OK(palEventOpen("event")->set()); });
    EXPECT_OK(event->wait(kForever));
    EXPECT_OK(event->wait(0));
    EXPECT_OK(event->reset());
    EXPECT_STATUS(PAL_STATUS_TIMEOUT, event->wait(0));
}

TEST(NamedPipe, CarriesWholeMessagesForItsOnlyServer) {
    const std::string name = palFormat(R"(\\.\pipe\ksr-test-%u)", palProcessCurrentId());
    EXPECT_STATUS(PAL_STATUS_OPEN_FAILED, palNamedPipeOpen(name, 10));
    const auto server = *palNamedPipeCreate(name, 256);
    if (!underWine()) {
        EXPECT_STATUS(PAL_STATUS_PIPE_FAILED, palNamedPipeCreate(name, 256));
    }

    const auto client = *palNamedPipeOpen(name, 10);
    ASSERT_OK(server->connect());
    EXPECT_EQ(*server->clientProcessId(), palProcessCurrentId());
    ASSERT_OK(client->write(viewOf("one")));
    ASSERT_OK(client->write(viewOf("much too long")));
    Bytes buffer(8);
    EXPECT_EQ(*server->read(buffer), 3u);
    EXPECT_EQ(palStrInField(buffer), "one");
    EXPECT_STATUS(PAL_STATUS_PIPE_FAILED, server->read(buffer));

    ASSERT_OK(server->disconnect());
    EXPECT_STATUS(PAL_STATUS_PIPE_FAILED, client->read(buffer));
}

}  // namespace
}  // namespace ksr::test
