#include "scs/capture/awaited_capture.h"

#include "scs/capture/fp_data.h"
#include "scs/device/transfers.h"
#include "scs/sensor_reads.h"
#include "scs/sensor_settings.h"

namespace ksr {
namespace {

constexpr Millis kUsualLinesTimeout = 2000;  // from the reply to GET_PRINT to the last line

}  // namespace

struct ScsAwaitedCapture::Progress {
    uint32_t length = 0;
    ScsSequence sequence = 0;
    std::optional<PalStatus> replied;  // GET_PRINT
    Millis repliedAt = 0;
    std::optional<Result<Bytes>> lines;
    bool cancelled = false;

    bool failed() const { return (replied && *replied != PAL_STATUS_SUCCESS) || (lines && !lines->ok()); }
    bool over() const { return failed() || (replied && lines); }
};

std::optional<Result<Bytes>> ScsAwaitedCapture::run(ScsSensor& sensor, SensorDevice& device, uint32_t length,
                                                    const ScsGetPrintParams& params) {
    if (!progress_) {
        const PalStatus started = start(sensor, device, length, params);
        if (started == PAL_STATUS_SUCCESS) return std::nullopt;
        if (progress_) palTolerate(end(sensor, device).status());
        return Result<Bytes>(started);
    }
    // The reply has its time, and then, from the moment it came, the lines have theirs.
    if (progress_->replied && !std::exchange(linesClockStarted_, true)) {
        const Millis timeout = scsSensorGetDriverTimeout(sensor).valueOr(kUsualLinesTimeout);
        deadline_.emplace(timeout - std::min(timeout, palTimeSince(progress_->repliedAt)));
    }
    if (!progress_->over() && !deadline_->passed()) return std::nullopt;
    return end(sensor, device);
}

Millis ScsAwaitedCapture::remaining() const {
    return progress_ && !progress_->over() ? std::max<Millis>(deadline_->remaining(), 1) : 0;
}

void ScsAwaitedCapture::cancel(ScsSensor& sensor, SensorDevice& device) {
    if (progress_) palTolerate(end(sensor, device).status());
}

PalStatus ScsAwaitedCapture::start(ScsSensor& sensor, SensorDevice& device, uint32_t length, ScsGetPrintParams params) {
    if (device.capture.locked) return palFail(KSR_STATUS_SENSOR_BUSY);
    params.mode = ScsCaptureMode::Immediate;
    const auto progress = std::make_shared<Progress>();
    progress->length = length;
    progress_ = progress;
    deadline_.emplace(kScsTimeout);
    linesClockStarted_ = false;
    const auto wake = [wake = wake_, wakeEvent = sensor.subsystem.wakeEvent] { wake ? wake() : wakeEvent->set(); };

    // A completion for a device that was closed, or for a capture that was given up, is not for this one.
    PAL_TRY(scsSensorQueueFpRead(sensor, length, [progress, wake](PalStatus status, ByteSpan data) {
        if (status == KSR_STATUS_DEVICE_CLOSED || progress->cancelled || progress->lines) return;
        progress->lines = status == PAL_STATUS_SUCCESS ? Result<Bytes>(copyOf(data)) : Result<Bytes>(status);
        wake();
    }));
    PAL_TRY_ASSIGN(progress->sequence,
                   scsCommandSendRawGetPrint(sensor, device, params, [progress, wake](const Result<Bytes>& reply) {
                       if (reply.status() == KSR_STATUS_DEVICE_CLOSED || progress->cancelled) return;
                       progress->replied = reply.status();
                       progress->repliedAt = palTimeGetMs();
                       wake();
                   }));
    return PAL_STATUS_SUCCESS;
}

Result<Bytes> ScsAwaitedCapture::end(ScsSensor& sensor, SensorDevice& device) {
    const std::shared_ptr<Progress> progress = std::exchange(progress_, nullptr);
    deadline_.reset();
    progress->cancelled = true;
    if (!progress->replied) scsDeviceCancelTransfer(device, progress->sequence);
    palTolerate(scsSensorStopFpRead(sensor));
    const PalStatus digest = scsDeviceFpDigestFinish(device, KeepDigest::Yes);
    PAL_TRY(firstFailure(progress->replied.value_or(PAL_STATUS_TIMEOUT), digest));
    if (!progress->lines) return palFail(KSR_STATUS_TRANSFER_FLUSHED);
    PAL_TRY(*progress->lines);
    if ((**progress->lines).size() != progress->length) return palFail(KSR_STATUS_BAD_LENGTH);
    return *std::move(*progress->lines);
}

}  // namespace ksr
