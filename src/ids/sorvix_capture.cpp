// What is particular to a capture on the two Sorvix families: wake-on-event, the capture store, and a closing line.
#include "ids/capture_leds.h"
#include "ids/fingerprint_capture.h"
#include "ids/woe_ratchet.h"
#include "scs/calibration/calibration.h"
#include "scs/capture/baselines.h"
#include "scs/capture/capture_store.h"
#include "scs/commands/builders.h"
#include "scs/commands/commands.h"
#include "scs/commands/send.h"
#include "scs/config/patches.h"
#include "scs/config/sensor_config.h"
#include "scs/sensor_info.h"
#include "scs/sensor_settings.h"

namespace ksr {
namespace {

// Whether the chunk's last line, which need not be whole, is one that closes a capture.
bool endsWithClosingLine(ByteView chunk, size_t lineSize) {
    const ByteView tail = chunk.last(std::min(lineSize, chunk.size()));
    for (size_t at = 0; at + 2 < tail.size(); ++at) {
        const bool closes = tail[at] == kLineMarker && tail[at + 1] == kClosingLineTag;
        if (closes && (tail[at + 2] == 0x00 || tail[at + 2] == 0x04)) return true;
    }
    return false;
}

class SorvixCapture final : public FingerprintCapture {
public:
    using FingerprintCapture::FingerprintCapture;

private:
    using enum ScsCaptureMode;

    static constexpr uint32_t kPrintFlags = kCaptureKeepParams | kCaptureDigest | kCaptureEncrypt;
    static constexpr Millis kSwipeTimeout = 2000;
    // A finger that is still there wakes the sensor within this time.
    static constexpr Millis kWakeAgainTime = 23;

    Next take(Step step) override {
        switch (step) {
            case Step::Begin: return begin();
            case Step::TakeBaseline: return takeBaseline();
            case Step::Prepare: return prepare();
            case Step::ArmWake: return armWake();
            case Step::AwaitWake: return awaitWake();
            case Step::Print: return sendGetPrint();
            case Step::AwaitSuspend: return awaitSuspend();
            default: return FingerprintCapture::take(step);
        }
    }

    Next begin() {
        PAL_TRY(power_.init());
        if (scsSensorIsWoeSupported(sensor()).valueOr(false)) ratchet_.emplace(sensor());
        PAL_TRY_ASSIGN(const ConfigSetPtr set, captureConfig());
        PAL_TRY_ASSIGN(const ScsConfigParams config, scsSensorConfigGetParams(sensor(), set));
        lineSize_ = config.lineSize;
        return Step::TakeBaseline;
    }

    // Fresh lines are always taken, but a baseline that was prepared in peace holds over them. Their patch is awaited,
    // and the lines are then taken in place.
    Next takeBaseline() {
        return runTask(scsTaskLoadBaselinePatch, [this](PalStatus loaded) -> Next {
            PAL_TRY(loaded);
            return measureBaseline();
        });
    }

    Next measureBaseline() {
        return scsOnDevice(sensor(), [&](SensorDevice& device) -> Next {
            ScsBaselineSet& baselines = device.capture.baselines;
            PAL_TRY_ASSIGN(baselines.lines, scsSensorGetBaselineData(sensor()));
            if (baselines.prepared.usable()) return Step::Prepare;
            PAL_TRY(scsSensorComputeBaselineVariance(sensor(), baselines.lines, baselines.derived));
            return Step::Prepare;
        });
    }

    Next prepare() {
        power_.update();
        job_.mode = power_.takeChange().value_or(job_.mode);
        woken_ = false;
        return runTask(loadPatch(), [this](PalStatus loaded) -> Next {
            PAL_TRY(loaded);
            return prepared();
        });
    }

    // With the patch in, which may have used the flash: it cannot be read while our reads are queued.
    Next prepared() {
        PAL_TRY(queueReads(byteBudget()));

        if (ratchet_ && job_.mode == HostWaits) return Step::ArmWake;
        if (ratchet_ && job_.mode == WakeOnEvent) detectorArmed_ = true;
        if (!suspends()) return Step::ShowLeds;
        idsLedDropRequests(sensor().led);
        return Step::StartPrint;
    }

    MakeTask loadPatch() override {
        const ScsCapturePatchOptions options{.wakeOnEvent = suspends(),
                                             .leds = !suspends() && idsLedGetprintPatchEnabled()};
        return [options](ScsTaskLink& link) { return scsTaskLoadCapturePatch(link, options); };
    }

    // Without finger detection nothing else ends the data.
    std::optional<uint64_t> byteBudget() const {
        if (job_.mode != Immediate) return std::nullopt;
        return uint64_t{session().imager.value().kind} * lineSize_;
    }

    // Whatever keeps the detector from being armed ends the capture as a wait without a finger does.
    Next armWake() {
        detectorArmed_ = true;
        const auto armed = [this](PalStatus status) -> Next {
            if (status != PAL_STATUS_SUCCESS) return palFail(PAL_STATUS_OS_ERROR);
            requestSwipe();
            attempt_->fingerWait.emplace(sensor(), job_.mode);
            return Step::AwaitWake;
        };
        return sendWoeSetup(false, armed, OnStop::EndsAsNoFinger);
    }

    Next sendWoeSetup(bool calibrationRun, OnReply then, OnStop onStop = OnStop::Waits) {
        const auto send = [&](ScsCommandCompletion done) -> Result<ScsSequence> {
            PAL_TRY_ASSIGN(const WoeParamBlock block, scsBuildWoeParams(sensor(), calibrationRun));
            PAL_TRY_ASSIGN(ScsCommandRequest request, scsBuildWoeSetup(block.bytes));
            return scsSensorQueueWorkItem(sensor(), std::move(request), std::move(done));
        };
        return sendCommand(send, std::move(then), onStop);
    }

    Next awaitWake() {
        PAL_TRY_ASSIGN(const std::optional<ScsFingerState> finger, readFinger());
        if (finger != ScsFingerState::Present) return finger ? Step::AwaitWake : stay();
        attempt_->fingerWait.reset();
        return Step::StartPrint;
    }

    Next sendGetPrint() {
        PAL_TRY(scsOnDevice(sensor(), [&](SensorDevice& device) { return readyDevice(device); }));
        if (job_.mode == Motion || job_.mode == WakeOnEvent || job_.mode == HostWaits) {
            PAL_TRY(scsSensorStartFpRead(sensor()));
        }
        uint32_t flags = kPrintFlags;
        if (!knowsRegisters_) flags |= kCaptureConfiguration;
        if (usesStore()) flags |= kCaptureFlashRing;
        PAL_TRY_ASSIGN(const Bytes registers, startPrint(flags));
        knowsRegisters_ = knowsRegisters_ || !registers.empty();

        if (suspends()) palTolerate(scsSensorEnableSelectiveSuspend(sensor(), 0));
        requestSwipe();
        wakeAgain_ = Deadline(kWakeAgainTime);
        return job_.mode == WakeOnEvent ? Step::AwaitSuspend : Step::BeginSwipe;
    }

    PalStatus readyDevice(SensorDevice& device) {
        // After a suspend the pipe may hold the touch that woke the machine, and that one counts.
        if (waitsForFinger() && !device.capture.freshAttach.exchange(false)) {
            PAL_TRY(scsSensorFlushInterruptPipe(sensor()));
        }
        usesStore() ? scsDeviceCaptureStoreBegin(device, lineSize_) : scsDeviceCaptureStoreEnd(device);
        return PAL_STATUS_SUCCESS;
    }

    Next awaitSuspend() {
        if (woken_) return Step::BeginSwipe;
        if (!wakeAgain_.passed()) return stay(wakeAgain_.remaining());
        noteFinger(false);
        return Step::BeginSwipe;
    }

    void receive(PalStatus status, ByteView data) override {
        if (!attempt_) return;
        if (status != PAL_STATUS_SUCCESS && status != KSR_STATUS_DATA_UNDER_WAY) {
            if (attempt_->listening) requestStop(status);
            return;
        }
        if (attempt_->listening && job_.mode == WakeOnEvent) noteWake();
        if (status == KSR_STATUS_DATA_UNDER_WAY) return;
        if (!attempt_->gotData && suspends()) palTolerate(scsSensorDisableSelectiveSuspend(sensor()));

        const bool isShort = data.size() < attempt_->pool->bufferSize();
        const bool last = isShort || endsWithClosingLine(data, lineSize_);
        if (last && data.size() >= lineSize_) attempt_->endOfData = true;
        if (const Result<SensorDevicePtr> device = scsDeviceAcquire(sensor()); device.ok()) {
            data = scsDeviceCaptureStoreTake(**device, data);
        }
        keepChunk(data, last, kSwipeTimeout);
    }

    // A sensor that sleeps tells of the finger only by beginning to send.
    void noteWake() {
        if (std::exchange(woken_, true)) return;
        noteFinger(true);
        wake();
    }

    bool waitsForFinger() const override {
        return job_.mode == FingerDetect && session().sensorType != kExternalClockSensorType;
    }

    bool applyPowerChange() override {
        knowsRegisters_ = knowsRegisters_ && power_.lowPower();
        if (ratchet_) ratchet_.emplace(sensor());
        return true;
    }

    Next afterPrint(Ending ending) override {
        if (ending == Ending::SwipeOver && usesStore()) PAL_TRY(addStoredStart());
        endStore();
        if (ending == Ending::LedChange) return afterDrain(ending);
        const auto atRest = [this, ending](PalStatus status) -> Next {
            PAL_TRY(status);
            if (ending != Ending::Failure) return afterDrain(ending);
            return runTask(scsTaskLoadBasePatch, [this, ending](PalStatus restored) -> Next {
                PAL_TRY(restored);
                return afterDrain(ending);
            });
        };
        // The detector that looked for the finger is set back to its calibrated state.
        if (std::exchange(detectorArmed_, false)) return sendWoeSetup(true, atRest);
        return atRest(PAL_STATUS_SUCCESS);
    }

    PalStatus addStoredStart() {
        PAL_TRY(scsCommandUnloadPatch(sensor()));
        PAL_TRY_ASSIGN(const Bytes stored, scsSensorCaptureStoreRead(sensor()));
        return stored.empty() ? PAL_STATUS_SUCCESS : attempt_->swipe->addStored(stored);
    }

    void endStore() { palTolerate(scsQuickAccess(sensor(), scsDeviceCaptureStoreEnd)); }

    Next afterRejection(uint32_t) override {
        if (ratchet_ && (job_.mode == WakeOnEvent || job_.mode == FingerDetect)) {
            palTolerate(ratchet_->onFalseWake(job_.mode));
        }
        // A detector that can be made no duller would keep waking the sensor.
        if (job_.mode == WakeOnEvent && power_.enabled() && scsBuildWoeParams(sensor(), false).valueOr({}).clamped) {
            job_.mode = FingerDetect;
            power_.disable();
        }
        PAL_TRY_ASSIGN(const SensorDevicePtr device, scsDeviceAcquire(sensor()));
        return device->capture.baselines.derived.usable() ? Step::Prepare : Step::TakeBaseline;
    }

    MakeTask afterAcceptance() override { return scsTaskLoadBasePatch; }

    bool wantsCalibration(uint32_t quality) const override {
        return FingerprintCapture::wantsCalibration(quality) || (quality & KSR_IMAGE_QUALITY_NO_BASELINE) != 0 ||
               scsSensorGetCalibrationOutcome(sensor()) != 0;
    }

    PalStatus beforeCalibration() override {
        const bool onlyDetector =
            !scsSensorIsCalibrationValid(sensor()) && scsSensorGetCalibrationOutcome(sensor()) == 1;
        return onlyDetector ? scsSensorRequestShortCalibration(sensor()) : PAL_STATUS_SUCCESS;
    }

    Next afterCalibration() override {
        // The calibration leaves another patch in: the baseline's is awaited, and its lines are then taken in place.
        const auto withBaseline = [this](PalStatus status) -> Next {
            PAL_TRY(status);
            return runTask(
                scsTaskLoadBaselinePatch,
                [this](PalStatus loaded) -> Next {
                    PAL_TRY(loaded);
                    PAL_TRY(scsSensorPrepareBaseline(sensor()));
                    return Step::Deliver;
                },
                OnStop::Waits);
        };
        return ratchet_ ? sendWoeSetup(true, withBaseline) : withBaseline(PAL_STATUS_SUCCESS);
    }

    MakeTask restoreOnFailure() override { return suspends() ? MakeTask(scsTaskLoadBasePatch) : MakeTask(); }

    void release(bool) override {
        endStore();
        if (suspends()) palTolerate(scsSensorDisableSelectiveSuspend(sensor()));
    }

    bool suspends() const { return job_.mode == WakeOnEvent && scsSensorUsesSelectiveSuspend(sensor()); }
    bool usesStore() const { return suspends() && scsSensorIsFirmware460(sensor()); }

    uint32_t lineSize_ = 0;
    std::optional<WoeRatchetState> ratchet_;  // only on a sensor that can wake on an event
    bool knowsRegisters_ = false;             // so that the next GET_PRINT need not ask for them
    bool detectorArmed_ = false;              // it looks for a finger, and must be set to rest afterwards
    bool woken_ = false;
    Deadline wakeAgain_{0};
};

}  // namespace

std::shared_ptr<FingerprintCapture> idsSorvixCapture(CaptureJob job, Completion<ImagePtr> done) {
    return std::make_shared<SorvixCapture>(std::move(job), std::move(done));
}

}  // namespace ksr
