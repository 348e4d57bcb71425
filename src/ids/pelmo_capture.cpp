// What is particular to a capture on the Pelmo family: it takes the baseline off itself, watches for the finger in
// every mode, and ends its data with a short packet.
#include "ids/capture_leds.h"
#include "ids/fingerprint_capture.h"
#include "scs/capture/baselines.h"
#include "scs/config/patches.h"
#include "scs/hotplug.h"
#include "scs/sensor_info.h"
#include "scs/sensor_settings.h"

namespace ksr {
namespace {

class PelmoCapture final : public FingerprintCapture {
public:
    using FingerprintCapture::FingerprintCapture;

private:
    static constexpr uint32_t kPrintFlags =
        kCaptureApplyBaseline | kCaptureKeepParams | kCaptureNoImmediateCull | kCaptureConfiguration;
    static constexpr Millis kSwipeTimeout = 3000;
    // For the data of a finger that was gone again before the host heard of it.
    static constexpr Millis kLateDataTimeout = 50;

    Next take(Step step) override {
        switch (step) {
            case Step::Begin: PAL_TRY(power_.init()); return Step::TakeBaseline;
            case Step::TakeBaseline: return takeBaseline();
            case Step::Prepare: return prepare();
            case Step::Print: return sendGetPrint();
            default: return FingerprintCapture::take(step);
        }
    }

    // The lines' patch is awaited, and the lines are then taken in place.
    Next takeBaseline() {
        const auto known = [](const SensorDevice& device) -> Result<bool> {
            const ScsBaselineSet& baselines = device.capture.baselines;
            return baselines.prepared.usable() || baselines.lines.usable();
        };
        PAL_TRY_ASSIGN(const bool usable, scsOnDevice(sensor(), known));
        if (usable) return Step::Prepare;
        return runTask(scsTaskLoadBaselinePatch, [this](PalStatus loaded) -> Next {
            PAL_TRY(loaded);
            return measureBaseline();
        });
    }

    Next measureBaseline() {
        return scsOnDevice(sensor(), [&](SensorDevice& device) -> Next {
            ScsBaselineSet& baselines = device.capture.baselines;
            PAL_TRY_ASSIGN(baselines.lines, scsSensorGetBaselineData(sensor()));
            PAL_TRY(scsSensorComputeBaselineVariance(sensor(), baselines.lines, baselines.derived));
            return Step::Prepare;
        });
    }

    Next prepare() {
        power_.takeChange();  // the mode stays as it is
        lastChunkSize_ = 0;
        PAL_TRY(queueReads());
        return runTask(loadPatch(), [](PalStatus loaded) -> Next {
            PAL_TRY(loaded);
            return Step::ShowLeds;
        });
    }

    MakeTask loadPatch() override {
        return [leds = idsLedGetprintPatchEnabled()](ScsTaskLink& link) {
            return scsTaskLoadCapturePatch(link, {.leds = leds});
        };
    }

    Next sendGetPrint() {
        PAL_TRY_ASSIGN(const ScsFirmwareVersion version, scsSensorGetFirmwareVersion(sensor()));
        if (version.major == 5 && version.minor <= 2) PAL_TRY(scsSensorFlushInterruptPipe(sensor()));
        PAL_TRY(startPrint(kPrintFlags));
        requestSwipe();
        return Step::BeginSwipe;
    }

    void receive(PalStatus status, ByteView data) override {
        if (!attempt_ || status == KSR_STATUS_DATA_UNDER_WAY) return;
        if (status != PAL_STATUS_SUCCESS) {
            if (showsStuckStream(status, data)) {
                lastChunkSize_ = 0;
                palTolerate(scsSensorReportMalfunction(sensor(), true));
            }
            if (attempt_->listening) requestStop(status);
            return;
        }
        if (!data.empty()) lastChunkSize_ = data.size();
        const bool last = data.size() < attempt_->pool->bufferSize();
        if (last) attempt_->endOfData = true;
        keepChunk(data, last, kSwipeTimeout);
    }

    // A read was cut off in data that no short packet has ended. Only a restart brings such a sensor back.
    bool showsStuckStream(PalStatus status, ByteView data) const {
        if (status != KSR_STATUS_TRANSFER_FLUSHED && status != PAL_STATUS_SENSOR_NOT_FOUND) return false;
        if (lastChunkSize_ == 0 || lastChunkSize_ % kBulkPacketSize != 0) return false;
        return !data.empty() || (!attempt_->endOfData && lastChunkSize_ == attempt_->pool->bufferSize());
    }

    bool waitsForFinger() const override { return job_.mode != ScsCaptureMode::Immediate; }

    bool streamsWithoutFinger(ScsFingerState finger) override {
        if (finger != ScsFingerState::Absent || !scsSensorUsesInterruptEndpoint(sensor())) return false;
        attempt_->dataTimeout = Deadline(kLateDataTimeout);
        return true;
    }

    // The same GET_PRINT serves at low power: the bus only has to be allowed to sleep.
    bool applyPowerChange() override {
        power_.takeChange();
        if (!scsSensorUsesSelectiveSuspend(sensor())) return false;
        suspendEnabled_ = power_.lowPower();
        palTolerate(suspendEnabled_ ? scsSensorEnableSelectiveSuspend(sensor(), 0)
                                    : scsSensorDisableSelectiveSuspend(sensor()));
        return false;
    }

    bool endedByItself() const override { return attempt_->endOfData; }

    Next afterRejection(uint32_t quality) override {
        if (scsSensorCheck(sensor()) != PAL_STATUS_SUCCESS) return palFail(PAL_STATUS_SENSOR_NOT_FOUND);
        return quality & KSR_IMAGE_QUALITY_NO_BASELINE ? Step::TakeBaseline : Step::Prepare;
    }

    void release(bool) override {
        if (suspendEnabled_) palTolerate(scsSensorDisableSelectiveSuspend(sensor()));
    }

    size_t lastChunkSize_ = 0;  // of the last one that was not empty
    bool suspendEnabled_ = false;
};

}  // namespace

std::shared_ptr<FingerprintCapture> idsPelmoCapture(CaptureJob job, Completion<ImagePtr> done) {
    return std::make_shared<PelmoCapture>(std::move(job), std::move(done));
}

}  // namespace ksr
