// The raw-data capture: lines as the sensor sends them, for whoever tests or tunes one.
#include "ids/buffer_pool.h"
#include "ids/capture.h"
#include "ids/capture_item.h"
#include "scs/capture/fp_data.h"
#include "scs/commands/commands.h"
#include "scs/commands/task.h"
#include "scs/config/patches.h"
#include "scs/sensor_settings.h"

namespace ksr {
namespace {

class RawDataCapture final : public CaptureItem {
public:
    RawDataCapture(ImageSessionPtr session, RawDataRequest request, Completion<Bytes> done)
        : CaptureItem(IdsWorkItemId::RawDataCapture, std::move(session)),
          request_(std::move(request)),
          done_(std::move(done)) {}

    void run() override {
        if (heldBack()) return;
        if (load_) return awaitLoad();
        if (const PalStatus reason = stopReason(); reason != PAL_STATUS_SUCCESS && !data_) {
            return end(reason == KSR_STATUS_CAPTURE_STOPPED ? KSR_STATUS_CANCELLED : reason);
        }
        // First, since loading it may use the flash, which cannot be read while our reads are queued.
        if (!std::exchange(patchAsked_, true)) {
            const auto loadCapturePatch = [](ScsTaskLink& link) { return scsTaskLoadCapturePatch(link, {}); };
            return load(loadCapturePatch,
                        [this](PalStatus loaded) { loaded == PAL_STATUS_SUCCESS ? run() : end(loaded); });
        }
        if (!std::exchange(started_, true)) {
            if (const PalStatus status = start(); status != PAL_STATUS_SUCCESS) return end(status);
        }
        if (pool_) passChunks();
        data_ ? end(PAL_STATUS_SUCCESS) : await();
    }

private:
    PalStatus start() {
        ScsGetPrintParams& print = request_.print;
        print.mode = ScsCaptureMode::Immediate;
        if (session().family == ScsChipFamily::Pelmo) print.flags |= kCaptureNoImmediateCull;
        PAL_TRY(request_.length != 0 ? scsSensorQueueFpRead(sensor(), request_.length, readCompletion())
                                     : pool_.emplace(session(), readCompletion()).queueReads());
        PAL_TRY(scsCommandGetPrint(sensor(), print));
        printing_ = true;
        return PAL_STATUS_SUCCESS;
    }

    void receive(PalStatus status, ByteView data) override {
        if (status == KSR_STATUS_DATA_UNDER_WAY) return;
        if (status != PAL_STATUS_SUCCESS) return requestStop(status);
        if (pool_) {
            pool_->putFilled(data, false);
        } else {
            data_ = copyOf(data);
        }
        wake();
    }

    void passChunks() {
        while (!data_) {
            const std::optional<CaptureBufferPool::Chunk> chunk = pool_->takeFilled();
            if (!chunk) return;
            if (request_.onChunk(chunk->data)) data_.emplace();
        }
    }

    void end(PalStatus status) {
        const bool stillSending = printing_ && (!data_ || request_.print.lineCount == 0);
        if (stillSending) status = firstFailure(status, scsCommandStopPrint(sensor()));
        palTolerate(scsSensorStopFpRead(sensor()));
        status = firstFailure(status, scsSensorFpDigestFinish(sensor(), KeepDigest{status == PAL_STATUS_SUCCESS}));
        load(scsTaskLoadBasePatch, [this, status](PalStatus restored) { report(firstFailure(status, restored)); });
    }

    void report(PalStatus status) {
        finish();
        if (status != PAL_STATUS_SUCCESS) return done_(palFail(status));
        if (!pool_) idsEventPost(session().listeners, {.code = ImageDataEventCode::RawDataReady, .data = *data_});
        done_(*std::move(data_));
    }

    // The patch loads wait for the sensor in the item's run state, so that a sensor that is slow or silent holds up
    // only this capture. An abort meanwhile is noticed once the load has ended.
    using MakeTask = std::function<ScsTask<PalStatus>(ScsTaskLink&)>;
    using AfterLoad = std::function<void(PalStatus)>;

    void load(const MakeTask& make, AfterLoad then) {
        const Result<SensorDevicePtr> device = scsDeviceAcquire(sensor());
        if (!device.ok()) return then(device.status());
        auto task = std::make_unique<ScsAwaitedTask<PalStatus>>(sensor(), **device, make);
        load_.emplace(Load{*device, std::move(task), std::move(then)});
        awaitLoad();
    }

    void awaitLoad() {
        const std::optional<PalStatus> outcome = load_->task->run();
        if (!outcome) return await(load_->task->remaining());
        const AfterLoad then = std::exchange(load_, std::nullopt)->then;
        then(*outcome);
    }

    struct Load {
        SensorDevicePtr device;  // which the task's link refers to
        std::unique_ptr<ScsAwaitedTask<PalStatus>> task;
        AfterLoad then;
    };

    RawDataRequest request_;
    const Completion<Bytes> done_;
    std::optional<CaptureBufferPool> pool_;  // of a stream
    std::optional<Bytes> data_;              // set when all has come; empty for a stream
    std::optional<Load> load_;               // while a patch load waits for the sensor
    bool patchAsked_ = false;
    bool started_ = false;
    bool printing_ = false;
};

}  // namespace

PalStatus idsRawDataCapture(const ImageSessionPtr& session, RawDataRequest request, Completion<Bytes> done) {
    const bool streams = request.print.lineCount == 0 && request.onChunk;
    if (request.length == 0 && !streams) return palFail(PAL_STATUS_INVALID_PARAMETER);
    return idsQueueCapture(std::make_shared<RawDataCapture>(session, std::move(request), std::move(done)));
}

}  // namespace ksr
