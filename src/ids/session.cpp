/*
 * Opens and closes clients and sessions through work items on the subsystem's queue, hands the
 * results to completions, and checks the buffer and mode settings. A session is filled in
 * completely before its completion gets it, so its plain members need no lock. Closing marks the
 * session first, then queues the end of its capture, and abandons the listeners only after that.
 */
#include "ids/session.h"

#include "ids/capture_item.h"
#include "scs/sensor_info.h"

namespace ksr {
namespace {

PalStatus idsImagerCreate(ImageSession& session) {
    PAL_TRY_ASSIGN(const uint32_t flexId, scsSensorGetFlexId(*session.sensor));
    // A flex id of 0 is no failure: the session opens without an imager, and
    // idsSessionGetImageSize() then refuses.
    if (flexId == 0) return PAL_STATUS_SUCCESS;
    PAL_TRY_ASSIGN(session.imager, idsImagerSelect(flexId));
    return PAL_STATUS_SUCCESS;
}

Result<ImageSessionPtr> openSession(ImageDataSubsystem& subsystem, const ScsSensorPtr& sensor) {
    const auto session = std::make_shared<ImageSession>(subsystem, sensor);
    PAL_TRY_ASSIGN(session->sensorType, scsSensorGetType(*sensor));
    PAL_TRY(idsImagerCreate(*session));
    PAL_TRY_ASSIGN(session->family, scsSensorGetChipFamily(*sensor));
    if (session->family == ScsChipFamily::None) return palFail(PAL_STATUS_INVALID_PARAMETER);
    return session;
}

}  // namespace

void idsClientOpen(ImageDataSubsystem& subsystem, Completion<ImageDataClientPtr> done) {
    // Holds the subsystem by reference, so it must outlive the queued item.
    palWorkItemQueue(subsystem.queue, makeWorkItem(IdsWorkItemId::ClientOpen, [&subsystem, done] {
                         const auto client = std::make_shared<ImageDataClient>(subsystem);
                         if (!subsystem.clients.add(client)) return done(palFail(KSR_STATUS_NO_SYSTEM));
                         done(client);
                     }));
}

void idsClientClose(const ImageDataClientPtr& client, Completion<> done) {
    // The client is removed at once on the caller's thread; only `done` goes through the queue.
    client->subsystem.clients.remove(*client);
    palWorkItemQueue(client->subsystem.queue,
                     makeWorkItem(IdsWorkItemId::ClientClose, [done] { done(PAL_STATUS_SUCCESS); }));
}

void idsEventBroadcast(const ImageDataSubsystem& subsystem, const ImageDataEvent& event) {
    // Works on a snapshot, so a client removed after it was taken can still get the event.
    for (const ImageDataClientPtr& client : subsystem.clients.snapshot()) idsEventPost(client->listeners, event);
}

void idsSessionOpen(ImageDataClient& client, ScsSensorPtr sensor, Completion<ImageSessionPtr> done) {
    ImageDataSubsystem& subsystem = client.subsystem;
    // Keeps the sensor but not the client, which may be gone by the time this runs.
    const auto open = [&subsystem, sensor, done] { done(openSession(subsystem, sensor)); };
    palWorkItemQueue(subsystem.queue, makeWorkItem(IdsWorkItemId::SessionOpen, open));
}

void idsSessionClose(const ImageSessionPtr& session, Completion<> done) {
    session->closed = true;
    // The lambda holds the session, so its listeners exist until the capture has ended.
    idsQueueCaptureEnd(IdsWorkItemId::SessionClose, session, [session, done](PalStatus status) {
        session->listeners.abandon();
        done(status);
    });
}

PalStatus idsSessionAddListener(ImageSession& session, ImageDataListener listener) {
    const bool added = session.listeners.add(std::make_shared<ImageDataListener>(std::move(listener)));
    return added ? PAL_STATUS_SUCCESS : palFail(KSR_STATUS_CLOSING);
}

Result<uint32_t> idsSessionGetImageSize(const ImageSession& session) {
    if (!session.imager) return palFail(PAL_STATUS_INVALID_PARAMETER);
    return session.imager->imageSize;
}

void idsSessionSetBufferSize(ImageSession& session, int32_t bytes) {
    // 84096 or less is ignored, so a size once raised cannot go back to the usual one; 100000 is
    // taken. Negative values stop here too, before the cast.
    if (bytes <= ImageSession::kUsualBufferSize || bytes > ImageSession::kLargestBufferSize) return;
    session.bufferSize = static_cast<uint32_t>(bytes);
}

void idsSessionSetBufferCount(ImageSession& session, int32_t count) {
    // Takes 1 to 11; 0 or 12 changes nothing.
    if (count >= 1 && count < ImageSession::kUsualBufferCount) session.bufferCount = static_cast<uint32_t>(count);
}

Result<ScsCaptureMode> idsSessionCaptureMode(const ImageSession& session, int32_t parameter) {
    using enum ScsCaptureMode;
    if (parameter == -1) {
        const ScsCaptureMode usual = session.family == ScsChipFamily::Pelmo ? HostWaits : FingerDetect;
        const uint32_t chosen = palRegReadDword(kSensorKey, "captureMode", static_cast<uint32_t>(usual));
        // A value that names no mode would have the capture wait for lines that nothing starts.
        return chosen <= static_cast<uint32_t>(FingerDetect) ? ScsCaptureMode{chosen} : usual;
    }
    const auto mode = static_cast<ScsCaptureMode>(parameter);
    // The enum is unsigned, so -2 turns into a huge value and is refused here as well.
    if (mode > FingerDetect) return palFail(PAL_STATUS_INVALID_PARAMETER);
    return mode;
}

}  // namespace ksr
