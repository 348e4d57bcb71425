/*
 * Queues captures, finds them in the queue and brings them to a stop. A stop is only a note:
 * requestStop records a status and wakes the service, and the capture sees it through stopReason
 * when it next runs. Ending a session's capture is a work item too, which looks for the capture on
 * its first run and completes once that has finished.
 */
#include "ids/capture_item.h"

#include "ids/capture.h"
#include "scs/commands/task_item.h"
#include "scs/sensor_info.h"

namespace ksr {
namespace {

const CaptureItem* asCapture(const WorkItem& item) {
    const bool captures = item.is(IdsWorkItemId::GetFingerprint) || item.is(IdsWorkItemId::RawDataCapture);
    // The cast rests on the id alone, so only classes derived from CaptureItem may bear these two
    // ids.
    return captures ? static_cast<const CaptureItem*>(&item) : nullptr;
}

class CaptureEnd final : public WorkItem {
public:
    CaptureEnd(IdsWorkItemId id, ImageSessionPtr session, Completion<> done)
        : WorkItem(id), session_(std::move(session)), done_(std::move(done)) {}

    void run() override {
        // The search happens once; later runs only look at the capture found then. When there is
        // none, capture_ stays null and the item completes at once.
        if (runState() == WorkItemRunState::New) stopCapture();
        // Only that one is waited for: its completion may start another.
        if (capture_ && !capture_->finished()) return setRunState(WorkItemRunState::Waiting);
        finish();
        if (done_) done_(PAL_STATUS_SUCCESS);
    }

private:
    void stopCapture() {
        const bool interruptible = scsSensorGetInterfaceType(*session_->sensor) == kUsbInterfaceType;
        // An abort on a sensor that is not on USB stops nothing and completes without waiting.
        // Under any other id the capture is stopped whatever the interface.
        if (is(IdsWorkItemId::CaptureAbort) && !interruptible) return;
        capture_ = idsFindCapture(session_->subsystem,
                                  [&](const CaptureItem& capture) { return &capture.session() == session_.get(); });
        if (capture_) capture_->requestStop();
    }

    const ImageSessionPtr session_;
    const Completion<> done_;
    CaptureItemPtr capture_;
};

}  // namespace

void CaptureItem::requestStop(PalStatus reason) {
    stopReason_ = idsGraverStatus(stopReason_, reason);
    wake();
}

PalStatus CaptureItem::stopReason() const {
    // A closed session counts as an abort even if nobody called requestStop, but a failure noted
    // earlier still wins.
    return session_->closed ? idsGraverStatus(stopReason_, KSR_STATUS_CAPTURE_STOPPED) : stopReason_;
}

ScsReadCompletion CaptureItem::readCompletion() {
    // The completion holds no share in the item, so a late read finds it gone and is dropped.
    // Locking keeps `this` alive while receive runs. The item must already belong to a shared_ptr
    // here, or the lock would fail each time.
    return [weak = weak_from_this(), this](PalStatus status, ByteSpan data) {
        const WorkItemPtr alive = weak.lock();
        if (!alive || finished()) return;
        const PalStatus received = palGuarded([&] { receive(status, data); });
        if (received != PAL_STATUS_SUCCESS) requestStop(received);
    };
}

bool CaptureItem::heldBack() {
    if (!scsSensorHeldByRun(sensor())) return false;
    await();
    return true;
}

void CaptureItem::await(Millis longest) {
    // A remaining time of 0 is raised to 1.
    palWorkItemTimerSet(*this, std::max<Millis>(longest, 1));
    setRunState(WorkItemRunState::Waiting);
}

PalStatus idsQueueCapture(const CaptureItemPtr& capture) {
    const ScsSensor& sensor = *capture->session().sensor;
    const auto idsCaptureCompare = [&](const WorkItem& queued) {
        const CaptureItem* const other = asCapture(queued);
        if (!other) return false;
        // Two sessions may reach one device through different ScsSensor objects, so differing
        // pointers do not yet mean different devices.
        return other->session().sensor.get() == &sensor || scsSensorSameDevice(*other->session().sensor, sensor);
    };
    return palWorkItemQueueUnique(capture->session().subsystem.queue, capture, idsCaptureCompare);
}

CaptureItemPtr idsFindCapture(const ImageDataSubsystem& subsystem,
                              const std::function<bool(const CaptureItem&)>& fits) {
    return std::static_pointer_cast<CaptureItem>(
        subsystem.queue.find([&](const WorkItem& item) { return asCapture(item) && fits(*asCapture(item)); }));
}

void idsQueueCaptureEnd(IdsWorkItemId id, const ImageSessionPtr& session, Completion<> done) {
    palWorkItemQueue(session->subsystem.queue, std::make_shared<CaptureEnd>(id, session, std::move(done)));
}

void idsCaptureAbort(const ImageSessionPtr& session, Completion<> done) {
    idsQueueCaptureEnd(IdsWorkItemId::CaptureAbort, session, std::move(done));
}

}  // namespace ksr
