// What the two kinds of capture have in common as work items: they hold a device, and can be asked to stop.
#pragma once

#include "ids/session.h"
#include "scs/sensor_reads.h"

namespace ksr {

// Pumping thread only, once it is queued.
class CaptureItem : public WorkItem {
public:
    ImageSession& session() const { return *session_; }
    const ImageSessionPtr& sessionPtr() const { return session_; }

    // It notices at its next step. A failure given as the reason holds over an abort, and over later failures.
    void requestStop(PalStatus reason = KSR_STATUS_CAPTURE_STOPPED);

protected:
    CaptureItem(IdsWorkItemId id, ImageSessionPtr session) : WorkItem(id), session_(std::move(session)) {}

    ScsSensor& sensor() const { return *session_->sensor; }
    // Success while nobody has asked.
    PalStatus stopReason() const;

    // The outcome of each read that was given readCompletion(), while the item lives.
    virtual void receive(PalStatus status, ByteView data) = 0;
    ScsReadCompletion readCompletion();

    // While sensor control runs commands on the device that nothing may come between (scs/commands/task_item.h), a step
    // waits: its commands would reach the sensor in the middle. The run's end makes the pump visit again at once.
    bool heldBack();

    // Lets the service sleep, for at most that long. Whatever ends the wait earlier wakes it.
    void await(Millis longest = kForever);
    void wake() const { session_->subsystem.queue.wake(); }

private:
    const ImageSessionPtr session_;
    PalStatus stopReason_ = PAL_STATUS_SUCCESS;
};

using CaptureItemPtr = std::shared_ptr<CaptureItem>;

// An abort is only the reason for a capture's end as long as nothing has failed.
inline PalStatus idsGraverStatus(PalStatus earlier, PalStatus later) {
    const bool mild = earlier == PAL_STATUS_SUCCESS || earlier == KSR_STATUS_CAPTURE_STOPPED;
    return mild && later != PAL_STATUS_SUCCESS ? later : earlier;
}

// Any thread may use these three.
PalStatus idsQueueCapture(const CaptureItemPtr& capture);
CaptureItemPtr idsFindCapture(const ImageDataSubsystem& subsystem, const std::function<bool(const CaptureItem&)>& fits);
// Queues an item that stops the session's capture, and completes when that is gone.
void idsQueueCaptureEnd(IdsWorkItemId id, const ImageSessionPtr& session, Completion<> done);

}  // namespace ksr
