#include "pal/os/overlapped.h"

#include "pal/event.h"
#include "pal/os/posix/overlapped_record.h"

namespace ksr {

struct IoEvent::Native : PalEvent {};

IoEvent::IoEvent() : native_(std::make_unique<Native>()) {}
IoEvent::~IoEvent() = default;

void IoEvent::set() { native_->set(); }
void IoEvent::wait(Millis timeout) { native_->wait(timeout); }

Overlapped::Overlapped(std::shared_ptr<IoEvent> event)
    : event_(std::move(event)), record_(std::make_unique<KsrOverlapped>()) {
    record_->event = event_;
}
Overlapped::~Overlapped() = default;

uint32_t Overlapped::status() const { return record_->status; }
size_t Overlapped::transferred() const { return status() == 0 ? record_->transferred : 0; }

}  // namespace ksr
