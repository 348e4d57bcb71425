#include "pal/os/overlapped.h"

#include <windows.h>

#include <atomic>
#include <system_error>

namespace ksr {

struct IoEvent::Native {
    HANDLE handle = CreateEventW(nullptr, FALSE, FALSE, nullptr);
};

IoEvent::IoEvent() : native_(std::make_unique<Native>()) {
    if (!native_->handle) throw std::system_error(static_cast<int>(GetLastError()), std::system_category());
}
IoEvent::~IoEvent() { CloseHandle(native_->handle); }

void IoEvent::set() { SetEvent(native_->handle); }

void IoEvent::wait(Millis timeout) {
    const Deadline deadline(timeout);
    while (const Millis remaining = deadline.remaining()) {
        const DWORD slice = remaining == kForever ? INFINITE : palClockRealWait(remaining);
        if (WaitForSingleObject(native_->handle, slice) != WAIT_TIMEOUT) return;
    }
}

Overlapped::Overlapped(std::shared_ptr<IoEvent> event)
    : event_(std::move(event)), record_(std::make_unique<OVERLAPPED>()) {
    record_->hEvent = event_->native_->handle;
}
Overlapped::~Overlapped() = default;

uint32_t Overlapped::status() const { return static_cast<uint32_t>(std::atomic_ref(record_->Internal).load()); }
size_t Overlapped::transferred() const { return status() == 0 ? record_->InternalHigh : 0; }

}  // namespace ksr
