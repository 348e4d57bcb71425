#include "pal/os/shared_objects.h"

#include "pal/os/win32/security.h"

namespace ksr {
namespace {

const char* nameOrNull(const std::string& name) { return name.empty() ? nullptr : name.c_str(); }

SECURITY_ATTRIBUTES* securityFor(const std::string& name) {
    static SecurityAttributes everyone(kEveryoneHasAllAccess);
    return name.empty() ? nullptr : everyone.get();
}

PalStatus statusUnless(BOOL done, PalStatus failure) { return done ? PAL_STATUS_SUCCESS : palFail(failure); }

class Mapping final : public PalSharedMemory {
public:
    Mapping(OwnedHandle mapping, uint32_t size)
        : mapping_(std::move(mapping)),
          view_(MapViewOfFile(mapping_.get(), FILE_MAP_ALL_ACCESS, 0, 0, size)),
          size_(size) {}

    ByteSpan bytes() override { return spanOf(view_.get(), size_); }

private:
    const OwnedHandle mapping_;
    const Owned<void*, UnmapViewOfFile> view_;
    const size_t size_;
};

std::unique_ptr<PalSharedMemory> mapped(HANDLE mapping, uint32_t size) {
    auto memory = std::make_unique<Mapping>(OwnedHandle(mapping), size);
    return memory->bytes().empty() ? nullptr : std::move(memory);
}

template <class Interface>
class Waitable : public Interface {
public:
    explicit Waitable(OwnedHandle handle) : handle_(std::move(handle)) {}
    PalStatus wait(Millis timeout) override { return palHandleWait(handle_.get(), timeout); }

protected:
    const OwnedHandle handle_;
};

struct Mutex final : Waitable<PalSharedLock> {
    using Waitable::Waitable;
    PalStatus release() override { return statusUnless(ReleaseMutex(handle_.get()), PAL_STATUS_MUTEX_RELEASE_FAILED); }
};

struct Semaphore final : Waitable<PalSharedLock> {
    using Waitable::Waitable;
    PalStatus release() override {
        return statusUnless(ReleaseSemaphore(handle_.get(), 1, nullptr), PAL_STATUS_FAILED);
    }
};

struct Event final : Waitable<PalSharedEvent> {
    using Waitable::Waitable;
    PalStatus set() override { return statusUnless(SetEvent(handle_.get()), PAL_STATUS_EVENT_SET_FAILED); }
    PalStatus reset() override { return statusUnless(ResetEvent(handle_.get()), PAL_STATUS_EVENT_RESET_FAILED); }
};

template <class Object>
std::unique_ptr<Object> adopt(HANDLE handle) {
    return handle ? std::make_unique<Object>(OwnedHandle(handle)) : nullptr;
}

}  // namespace

std::unique_ptr<PalSharedMemory> palSharedMemoryCreate(const std::string& name, uint32_t size) {
    return mapped(
        CreateFileMappingA(INVALID_HANDLE_VALUE, securityFor(name), PAGE_READWRITE, 0, size, nameOrNull(name)), size);
}

std::unique_ptr<PalSharedMemory> palSharedMemoryOpen(const std::string& name, uint32_t size) {
    return mapped(OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, name.c_str()), size);
}

std::unique_ptr<PalSharedLock> palMutexCreate(bool initialOwner, const std::string& name) {
    return adopt<Mutex>(CreateMutexA(securityFor(name), initialOwner, nameOrNull(name)));
}

std::unique_ptr<PalSharedLock> palSemaphoreCreate(const std::string& name, bool free) {
    return adopt<Semaphore>(CreateSemaphoreA(securityFor(name), free ? 1 : 0, 1, nameOrNull(name)));
}

std::unique_ptr<PalSharedLock> palSemaphoreOpen(const std::string& name) {
    return adopt<Semaphore>(OpenSemaphoreA(SEMAPHORE_ALL_ACCESS, FALSE, name.c_str()));
}

std::unique_ptr<PalSharedEvent> palEventCreateEx(bool manualReset, bool signalled, const std::string& name) {
    return adopt<Event>(CreateEventA(securityFor(name), manualReset, signalled, nameOrNull(name)));
}

std::unique_ptr<PalSharedEvent> palEventOpen(const std::string& name) {
    return adopt<Event>(OpenEventA(EVENT_ALL_ACCESS, FALSE, name.c_str()));
}

}  // namespace ksr
