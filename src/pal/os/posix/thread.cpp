#include "pal/os/thread.h"

#include <pthread.h>
#include <unistd.h>

#include <future>

#include "pal/event.h"

namespace ksr {
namespace {

// What a record's handle points to.
using Ended = std::shared_ptr<PalEvent>;

struct Start {
    PalThreadRoutine routine;
    void* argument;
    Ended ended = std::make_shared<PalEvent>(PalEvent::Reset::Manual);
    std::promise<uint32_t> id;
};

void* runThread(void* handedOver) {
    const std::unique_ptr<Start> start(static_cast<Start*>(handedOver));
    start->id.set_value(static_cast<uint32_t>(gettid()));
    start->routine(start->argument);
    start->ended->set();
    return nullptr;
}

bool startDetached(Start* start, size_t stackSize) {
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    // As on Windows, the size can only add to the default.
    size_t usualSize = 0;
    pthread_attr_getstacksize(&attributes, &usualSize);
    if (stackSize > usualSize) pthread_attr_setstacksize(&attributes, stackSize);
    pthread_t thread;
    const int error = pthread_create(&thread, &attributes, runThread, start);
    pthread_attr_destroy(&attributes);
    return error == 0;
}

}  // namespace

Result<uint32_t> osThreadBegin(PalSyncObject& thread, uint32_t stackSize, PalThreadRoutine routine, void* argument,
                               uint32_t flags) {
    std::unique_ptr<Start> start(new Start{routine, argument});
    auto ended = std::make_unique<Ended>(start->ended);
    std::future<uint32_t> id = start->id.get_future();
    if (flags != 0 || !startDetached(start.get(), stackSize)) return palFail(PAL_STATUS_THREAD_START_FAILED);
    start.release();  // the thread's now
    thread.handle = ended.release();
    return id.get();
}

bool palThreadIsCurrent(uint32_t threadId) { return threadId == static_cast<uint32_t>(gettid()); }

PalStatus palThreadWait(const PalSyncObject& thread, Millis timeout) {
    return (*static_cast<Ended*>(thread.handle))->wait(timeout);
}

void palThreadClose(PalSyncObject* thread) {
    delete static_cast<Ended*>(thread->handle);
    delete thread;
}

}  // namespace ksr
