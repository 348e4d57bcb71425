// An object is a mapped file in $KSR_HOME/objects, on which each user holds a shared lock. A file that nobody locks is
// only what a past object left behind.
#include "pal/os/shared_objects.h"

#include <fcntl.h>
#include <linux/futex.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>

#include <atomic>
#include <climits>
#include <functional>

#include "pal/os/posix/home.h"
#include "pal/text.h"

namespace ksr {
namespace {

// Sets up a new object before anybody else can see it. Empty when only an existing object will do.
using Initialiser = std::function<void(void* memory)>;

class Mapping final : public PalSharedMemory {
public:
    explicit Mapping(int file) : file_(file) {}
    ~Mapping() override {
        if (!bytes_.empty()) munmap(bytes_.data(), bytes_.size());
    }

    bool attach(size_t size, const Initialiser& initialise) {
        const int file = file_.get();
        const bool isNew = flock(file, LOCK_EX | LOCK_NB) == 0;
        if (isNew && (!initialise || ftruncate(file, 0) != 0 || ftruncate(file, static_cast<off_t>(size)) != 0))
            return false;
        if (flock(file, LOCK_SH) != 0 || std::cmp_less(lseek(file, 0, SEEK_END), size)) return false;
        void* const memory = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, file, 0);
        if (memory == MAP_FAILED) return false;
        bytes_ = spanOf(memory, size);
        if (isNew) initialise(memory);
        return true;
    }

    ByteSpan bytes() override { return bytes_; }

private:
    const Descriptor file_;
    ByteSpan bytes_;
};

std::unique_ptr<Mapping> attach(const char* kind, const std::string& name, size_t size, const Initialiser& initialise) {
    const std::filesystem::path folder = osHome() / "objects";
    osMakePrivateFolder(folder);
    const Descriptor oneAtATime(open(folder.c_str(), O_RDONLY | O_CLOEXEC));
    if (flock(oneAtATime.get(), LOCK_EX) != 0) return nullptr;

    const std::filesystem::path path = folder / (palToHex(viewOf(name)) + '.' + kind);
    const int flags = O_RDWR | O_CLOEXEC | (initialise ? O_CREAT : 0);
    auto mapping = std::make_unique<Mapping>(name.empty() ? memfd_create(kind, MFD_CLOEXEC)
                                                          : open(path.c_str(), flags, S_IRUSR | S_IWUSR));
    return mapping->attach(size, initialise) ? std::move(mapping) : nullptr;
}

// By the calendar clock, which is the one that pthread_mutex_timedlock reads.
timespec endOf(Millis timeout) {
    constexpr int64_t kNanosPerMilli = 1'000'000;
    constexpr int64_t kNanosPerSecond = 1'000'000'000;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const int64_t nanos = now.tv_nsec + timeout * kNanosPerMilli;
    return {now.tv_sec + nanos / kNanosPerSecond, nanos % kNanosPerSecond};
}

class Mutex final : public PalSharedLock {
public:
    explicit Mutex(std::unique_ptr<Mapping> memory) : memory_(std::move(memory)) {}

    static void initialise(pthread_mutex_t* mutex, bool owned) {
        pthread_mutexattr_t attributes;
        pthread_mutexattr_init(&attributes);
        pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED);
        pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST);
        pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
        pthread_mutex_init(mutex, &attributes);
        pthread_mutexattr_destroy(&attributes);
        if (owned) pthread_mutex_lock(mutex);
    }

    PalStatus wait(Millis timeout) override {
        const timespec end = endOf(timeout);
        switch (timeout == kForever ? pthread_mutex_lock(mutex()) : pthread_mutex_timedlock(mutex(), &end)) {
            case 0: return PAL_STATUS_SUCCESS;
            case ETIMEDOUT: return PAL_STATUS_TIMEOUT;
            case EOWNERDEAD: pthread_mutex_consistent(mutex()); return PAL_STATUS_WAIT_ABANDONED;
            default: return palFail(PAL_STATUS_WAIT_FAILED);
        }
    }

    PalStatus release() override {
        return pthread_mutex_unlock(mutex()) == 0 ? PAL_STATUS_SUCCESS : palFail(PAL_STATUS_MUTEX_RELEASE_FAILED);
    }

private:
    pthread_mutex_t* mutex() { return reinterpret_cast<pthread_mutex_t*>(memory_->bytes().data()); }

    const std::unique_ptr<Mapping> memory_;
};

// An event; and a semaphore that counts to 1 is an automatic event that must not be set twice.
class Flag final : public PalSharedEvent, public PalSharedLock {
public:
    struct State {
        std::atomic<uint32_t> raised;
        bool staysRaised;
    };

    explicit Flag(std::unique_ptr<Mapping> memory) : memory_(std::move(memory)) {}

    PalStatus wait(Millis timeout) override {
        const timespec end = endOf(timeout);
        while (!(state().staysRaised ? state().raised.load() : state().raised.exchange(0))) {
            const long slept = syscall(SYS_futex, &state().raised, FUTEX_WAIT_BITSET | FUTEX_CLOCK_REALTIME, 0,
                                       timeout == kForever ? nullptr : &end, nullptr, FUTEX_BITSET_MATCH_ANY);
            if (slept != 0 && errno == ETIMEDOUT) return PAL_STATUS_TIMEOUT;
            if (slept != 0 && errno != EAGAIN && errno != EINTR) return palFail(PAL_STATUS_WAIT_FAILED);
        }
        return PAL_STATUS_SUCCESS;
    }

    PalStatus set() override {
        raise();
        return PAL_STATUS_SUCCESS;
    }

    PalStatus reset() override {
        state().raised = 0;
        return PAL_STATUS_SUCCESS;
    }

    PalStatus release() override { return raise() ? PAL_STATUS_SUCCESS : palFail(PAL_STATUS_FAILED); }

private:
    State& state() { return *reinterpret_cast<State*>(memory_->bytes().data()); }

    // False when it was raised already.
    bool raise() {
        if (state().raised.exchange(1)) return false;
        syscall(SYS_futex, &state().raised, FUTEX_WAKE, INT_MAX);
        return true;
    }

    const std::unique_ptr<Mapping> memory_;
};

std::unique_ptr<Flag> attachFlag(const char* kind, const std::string& name, const Initialiser& initialise = {}) {
    auto memory = attach(kind, name, sizeof(Flag::State), initialise);
    return memory ? std::make_unique<Flag>(std::move(memory)) : nullptr;
}

}  // namespace

std::unique_ptr<PalSharedMemory> palSharedMemoryCreate(const std::string& name, uint32_t size) {
    return attach("memory", name, size, [](void*) {});
}

std::unique_ptr<PalSharedMemory> palSharedMemoryOpen(const std::string& name, uint32_t size) {
    return attach("memory", name, size, {});
}

std::unique_ptr<PalSharedLock> palMutexCreate(bool initialOwner, const std::string& name) {
    auto memory = attach("mutex", name, sizeof(pthread_mutex_t),
                         [&](void* mutex) { Mutex::initialise(static_cast<pthread_mutex_t*>(mutex), initialOwner); });
    return memory ? std::make_unique<Mutex>(std::move(memory)) : nullptr;
}

std::unique_ptr<PalSharedLock> palSemaphoreCreate(const std::string& name, bool free) {
    return attachFlag("semaphore", name, [&](void* memory) { new (memory) Flag::State{free, false}; });
}

std::unique_ptr<PalSharedLock> palSemaphoreOpen(const std::string& name) { return attachFlag("semaphore", name); }

std::unique_ptr<PalSharedEvent> palEventCreateEx(bool manualReset, bool signalled, const std::string& name) {
    return attachFlag("event", name, [&](void* memory) { new (memory) Flag::State{signalled, manualReset}; });
}

std::unique_ptr<PalSharedEvent> palEventOpen(const std::string& name) { return attachFlag("event", name); }

}  // namespace ksr
