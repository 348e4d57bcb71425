/*
 * Runs a fingerprint capture as a work item, one step after the other. step_ names the step, take
 * carries it out, and the answer is the next step or a failure, for which abandon finds the way
 * out. attempt_ holds what belongs to one print, while awaited_ and task_ hold the command or task
 * whose end is awaited. A print that ends is stopped, drained and then judged, begun again or
 * failed, depending on its Ending. Both final steps finish the item before they call done_.
 */
#include "ids/fingerprint_capture.h"

#include "ids/capture_leds.h"
#include "scs/calibration/calibration.h"
#include "scs/capture/fp_data.h"
#include "scs/commands/commands.h"
#include "scs/commands/send.h"
#include "scs/config/sensor_config.h"
#include "scs/led/led.h"
#include "scs/sensor_settings.h"

namespace ksr {
namespace {

// How often a wait for a finger looks at the LEDs and the power policy, at the least.
constexpr Millis kFingerWaitPeriod = 250;
// After STOP_PRINT, for the last line to come.
constexpr Millis kDrainTime = 100;

// Both bits have to be set: an image that is only unusable, or only marked for discarding, still
// counts as a swipe. Immediate mode, or bit 0 of KSR_PARAM_KEEP_DISCARDED, lets everything count.
bool isNoSwipe(const CaptureJob& job, uint32_t quality) {
    constexpr uint32_t kWorthless = KSR_IMAGE_QUALITY_UNUSABLE | KSR_IMAGE_QUALITY_DISCARD;
    const bool wantsAll = job.mode == ScsCaptureMode::Immediate || (job.parameters[KSR_PARAM_KEEP_DISCARDED] & 1) != 0;
    return !wantsAll && (quality & kWorthless) == kWorthless;
}

}  // namespace

PalStatus idsGetFingerprint(CaptureJob job, Completion<ImagePtr> done) {
    const auto create = job.session->family == ScsChipFamily::Pelmo ? idsPelmoCapture : idsSorvixCapture;
    return idsQueueCapture(create(std::move(job), std::move(done)));
}

PalStatus idsCaptureRedirect(const ImageSession& session, std::string pathPrefix, const ClientParameters& parameters) {
    return scsRun(session.sensor->subsystem, [&] {
        const CaptureItemPtr capture = idsFindCapture(session.subsystem, [&](const CaptureItem& queued) {
            return queued.is(IdsWorkItemId::GetFingerprint) && &queued.session() == &session;
        });
        if (!capture) return PAL_STATUS_SUCCESS;
        // The id in the search above is what makes this cast valid, since a raw data capture is a
        // CaptureItem as well.
        CaptureJob& job = static_cast<FingerprintCapture&>(*capture).job();
        job.pathPrefix = std::move(pathPrefix);
        job.parameters = parameters;
        return PAL_STATUS_SUCCESS;
    });
}

// The base is initialised first, so it copies the session pointer before job_ takes the job away.
// From then on sensor() can be used, which power_ needs.
FingerprintCapture::FingerprintCapture(CaptureJob job, Completion<ImagePtr> done)
    : CaptureItem(IdsWorkItemId::GetFingerprint, job.session),
      job_(std::move(job)),
      power_(sensor()),
      done_(std::move(done)) {}

void FingerprintCapture::run() {
    if (heldBack()) return;
    // Has to come before the step: one that must wait sets Waiting over this, through stay.
    setRunState(WorkItemRunState::RunAgain);
    // Failures that a step returns are dealt with inside advance, so what arrives here broke out
    // of it. If the item has finished by then, its end is already being reported, and fail would
    // report it a second time.
    if (palGuarded([this] { advance(); }) == PAL_STATUS_SUCCESS || finished()) return;
    failure_ = PAL_STATUS_SENSOR_NOT_FOUND;  // what applications expect of a capture that broke down
    palTolerate(fail());
}

void FingerprintCapture::advance() {
    noticeStop();
    const Next next = take(step_);
    step_ = next.ok() ? *next : abandon(next.status());
}

// A calibration cannot be called off, and must not outlive the capture's hold on the sensor.
void FingerprintCapture::noticeStop() {
    const PalStatus reason = stopReason();
    // With a failure noted, the capture is already on its way out and is not abandoned again.
    if (reason == PAL_STATUS_SUCCESS || failure_ != PAL_STATUS_SUCCESS || step_ == Step::AwaitCalibration) return;
    if (awaited_ && awaited_->onStop == OnStop::Waits) return;
    if (task_ && task_->onStop == OnStop::Waits) return;

    // A failure to set the reason takes the place of a mere abort, but not of an earlier failure.
    const PalStatus status = idsGraverStatus(reason, scsSensorSetReinitReason(sensor(), ScsReinitReason::None));
    const bool draining = step_ == Step::Drain;
    if (step_ == Step::AwaitFinger) noteFinger(false);
    step_ = abandon(status);
    // While draining, `printing` is already false and abandon answers Fail. The drain is finished
    // all the same, now with the Ending::Failure that abandon has set, and leads to Fail from
    // there.
    if (draining) step_ = Step::Drain;
}

FingerprintCapture::Step FingerprintCapture::abandon(PalStatus status) {
    // That wait has one status for all the ways in which it can end without a finger.
    const bool wakeWait = step_ == Step::AwaitWake || (awaited_ && awaited_->onStop == OnStop::EndsAsNoFinger);
    if (wakeWait) status = PAL_STATUS_OS_ERROR;
    failure_ = idsGraverStatus(failure_, status);
    if (task_) std::exchange(task_, std::nullopt)->task->cancel();
    if (!attempt_) return Step::Fail;
    // Called even when nothing prints, because it also ends the listening and the finger wait.
    // Only a sensor that is printing goes through StopPrint.
    const Step stop = endPrint(Ending::Failure);
    return attempt_->printing ? stop : Step::Fail;
}

FingerprintCapture::Next FingerprintCapture::take(Step step) {
    switch (step) {
        case Step::ShowLeds: return showLeds();
        case Step::AwaitReply: return awaitReply();
        case Step::AwaitTask: return awaitTask();
        case Step::StartPrint: return reloadPatch();
        case Step::BeginSwipe: return beginSwipe();
        case Step::AwaitFinger: return awaitFinger();
        case Step::Stream: return stream();
        case Step::StopPrint: return stopPrint();
        case Step::Drain: return drain();
        case Step::Judge: return judge();
        case Step::Calibrate: return calibrate();
        case Step::AwaitCalibration: return awaitCalibration();
        case Step::Deliver: return deliver();
        case Step::Fail: return fail();
        // This class has no answer of its own for Prepare and Print, so they fail here unless an
        // override takes them first.
        default: return palFail(PAL_STATUS_FAILED);
    }
}

// The sensor takes no LED command while it prints, so what is due is shown before. Nothing of it fails the capture.
FingerprintCapture::Next FingerprintCapture::showLeds() {
    const std::optional<LedShow> show = idsLedChooseShow(sensor().led);
    if (!show) return Step::StartPrint;
    const auto send = [&](ScsCommandCompletion done) { return scsLedSendPattern(sensor(), *show, std::move(done)); };
    return sendCommand(send, [this](PalStatus status) -> Next {
        idsLedOnShown(sensor().led, status);
        return Step::StartPrint;
    });
}

FingerprintCapture::Next FingerprintCapture::sendCommand(const Send& send, OnReply then, OnStop onStop) {
    // Shared with the completion, which may come after a time-out has already dropped awaited_.
    const auto outcome = std::make_shared<std::optional<PalStatus>>();
    const Result<ScsSequence> sent = send([outcome, wakeEvent = sensor().subsystem.wakeEvent](const auto& reply) {
        *outcome = reply.status();
        wakeEvent->set();
    });
    // A command that could not be sent takes the same path as one that failed, so a caller handles
    // both in `then`.
    if (!sent.ok()) return then(sent.status());
    awaited_.emplace(AwaitedReply{.sequence = *sent, .outcome = outcome, .then = std::move(then), .onStop = onStop});
    return Step::AwaitReply;
}

// Other work goes on meanwhile: the sensor may take its time, or never answer.
FingerprintCapture::Next FingerprintCapture::awaitReply() {
    if (!awaited_->outcome->has_value() && !awaited_->deadline.passed()) return stay(awaited_->deadline.remaining());
    // Emptied before `then` runs, since that may send the next command and fill awaited_ again. A
    // reply that has come counts even if the deadline has passed too.
    const AwaitedReply awaited = *std::exchange(awaited_, std::nullopt);
    if (awaited.outcome->has_value()) return awaited.then(**awaited.outcome);
    palTolerate(scsSensorCancelTransfer(sensor(), awaited.sequence));
    return awaited.then(palFail(PAL_STATUS_TIMEOUT));
}

FingerprintCapture::Next FingerprintCapture::runTask(const MakeTask& make, OnReply then, OnStop onStop) {
    // Nothing to run counts as success, so callers need not ask whether there is a task.
    if (!make) return then(PAL_STATUS_SUCCESS);
    PAL_TRY_ASSIGN(SensorDevicePtr device, scsDeviceAcquire(sensor()));
    auto task = std::make_unique<ScsAwaitedTask<PalStatus>>(sensor(), *device, make);
    // The task works on the device by reference, so the device is kept beside it for as long as it
    // runs.
    task_.emplace(AwaitedTask{std::move(device), std::move(task), std::move(then), onStop});
    // stay answers with the current step_, so this must be set before awaitTask. Otherwise the
    // next visit would take the caller's step again and start a second task.
    step_ = Step::AwaitTask;
    return awaitTask();
}

// As for a reply: the task's own commands give up when the sensor leaves them unanswered.
FingerprintCapture::Next FingerprintCapture::awaitTask() {
    const std::optional<PalStatus> outcome = task_->task->run();
    if (!outcome) return stay(task_->task->remaining());
    // The task and its hold on the device are gone when this line ends, so `then` may start a task
    // of its own.
    const OnReply then = std::exchange(task_, std::nullopt)->then;
    return then(*outcome);
}

// The patch and the print follow each other in one step, so that no other work for the sensor comes between them.
FingerprintCapture::Next FingerprintCapture::reloadPatch() {
    return runTask(loadPatch(), [this](PalStatus loaded) -> Next {
        PAL_TRY(loaded);
        return take(Step::Print);
    });
}

FingerprintCapture::Next FingerprintCapture::beginSwipe() {
    PAL_TRY_ASSIGN(attempt_->swipe, Swipe::begin(job_));
    if (!waitsForFinger()) return Step::Stream;
    attempt_->fingerWait.emplace(sensor(), job_.mode);
    return Step::AwaitFinger;
}

FingerprintCapture::Next FingerprintCapture::awaitFinger() {
    const Result<std::optional<ScsFingerState>> reading = readFinger();
    if (reading.status() == PAL_STATUS_SENSOR_NOT_FOUND) attempt_->printing = false;  // there is nobody to tell
    PAL_TRY(reading);

    if (const std::optional<ScsFingerState> finger = *reading) {
        // Any other reading takes the same step again without a wait, to fetch the next report.
        if (finger != ScsFingerState::Present && !streamsWithoutFinger(*finger)) return Step::AwaitFinger;
        attempt_->fingerWait.reset();
        power_.stopCountdown();
        PAL_TRY(scsSensorStartFpRead(sensor()));
        return Step::Stream;
    }
    // Looked at only when no report is waiting, so a finger that is already reported goes before a
    // restart for power or LEDs.
    power_.update();
    if (power_.changePending() && applyPowerChange()) return endPrint(Ending::PowerChange);
    if (idsLedWantsRestart(sensor().led)) return endPrint(Ending::LedChange);
    return stay(kFingerWaitPeriod);
}

FingerprintCapture::Next FingerprintCapture::stream() {
    const bool fed = feedChunk();
    // keepChunk starts this time with the first chunk and does not renew it, so it limits the
    // whole swipe and not the pause between chunks. Running out is no failure: what has come is
    // judged.
    if (attempt_->dataTimeout.passed()) return endPrint(Ending::SwipeOver);
    if (!attempt_->swipe->over()) return fed ? Step::Stream : stay(attempt_->dataTimeout.remaining());

    const Step stop = endPrint(Ending::SwipeOver);
    // A sensor that ends the print by itself is sent no STOP_PRINT, and `printing` is cleared here
    // in place of stopPrint.
    if (!endedByItself()) return stop;
    attempt_->printing = false;
    return Step::Drain;
}

FingerprintCapture::Step FingerprintCapture::endPrint(Ending ending) {
    attempt_->ending = ending;
    attempt_->listening = false;
    attempt_->fingerWait.reset();
    return Step::StopPrint;
}

FingerprintCapture::Next FingerprintCapture::stopPrint() {
    // Cleared before the command is sent. If that fails, abandon then answers Fail; with
    // `printing` still set it would answer StopPrint again and again.
    attempt_->printing = false;
    PAL_TRY(scsCommandStopPrint(sensor()));
    attempt_->draining = Deadline(kDrainTime);
    return Step::Drain;
}

FingerprintCapture::Next FingerprintCapture::drain() {
    const bool fed = feedChunk();
    if (!attempt_->endOfData && !attempt_->draining.passed()) {
        return fed ? Step::Drain : stay(attempt_->draining.remaining());
    }
    palTolerate(scsSensorStopFpRead(sensor()));
    // Empties the pool in one go. After a swipe these last chunks must reach it before judge calls
    // finish(); after any other ending feedChunk drops them.
    while (feedChunk()) {
    }

    const Ending ending = attempt_->ending;
    PAL_TRY(scsSensorFpDigestFinish(sensor(), ending == Ending::SwipeOver ? KeepDigest::Yes : KeepDigest::No));
    // Of the endings without a swipe, only LedChange can mean that a replay has run out.
    if (ending != Ending::SwipeOver) idsLedOnStopped(sensor().led, ending == Ending::LedChange);
    return afterPrint(ending);
}

FingerprintCapture::Next FingerprintCapture::afterDrain(Ending ending) {
    // The attempt is kept only here, because judge still needs its swipe.
    if (ending == Ending::SwipeOver) return Step::Judge;
    attempt_.reset();
    return ending == Ending::Failure ? Step::Fail : Step::Prepare;
}

// False when there was none.
bool FingerprintCapture::feedChunk() {
    const std::optional<CaptureBufferPool::Chunk> chunk = attempt_->pool->takeFilled();
    // stream feeds chunks before any ending is chosen, so a new attempt has to start out with
    // SwipeOver. Once another ending is set, chunks are still taken from the pool but thrown away.
    if (chunk && attempt_->ending == Ending::SwipeOver) attempt_->swipe->add(chunk->data, chunk->last);
    return chunk.has_value();
}

// What was no swipe at all is passed over in silence, and the sensor waits again.
FingerprintCapture::Next FingerprintCapture::judge() {
    PAL_TRY_ASSIGN(const uint32_t quality, attempt_->swipe->finish());
    // Only after finish(), as the swipe is part of the attempt.
    attempt_.reset();
    if (isNoSwipe(job_, quality)) {
        idsLedOnRejected(sensor().led);
        power_.resumeCountdown();
        return afterRejection(quality);
    }
    idsLedOnAccepted(sensor().led);
    const auto accepted = [this, quality](PalStatus status) -> Next {
        PAL_TRY(status);
        noteFinger(false);
        const bool mayCalibrate = !scsSubsystemHasOption(sensor().subsystem, ScsOption::NoCalibration);
        return mayCalibrate && wantsCalibration(quality) ? Step::Calibrate : Step::Deliver;
    };
    return runTask(afterAcceptance(), accepted, OnStop::Waits);  // the image is taken: an abort comes too late
}

bool FingerprintCapture::wantsCalibration(uint32_t quality) const {
    // A quality with no bit set asks for no calibration.
    return quality != 0 && scsSensorIsCalibrationValid(sensor());
}

FingerprintCapture::Next FingerprintCapture::calibrate() {
    PAL_TRY(scsSensorSetCalibrationMode(sensor(), kUsualCalibrationMode));
    PAL_TRY(beforeCalibration());
    calibration_ = std::make_shared<std::optional<PalStatus>>();
    scsSensorCalibrate(sensor(), [outcome = calibration_, wakeEvent = sensor().subsystem.wakeEvent](PalStatus status) {
        *outcome = status;
        wakeEvent->set();
    });
    return Step::AwaitCalibration;
}

FingerprintCapture::Next FingerprintCapture::awaitCalibration() {
    // The callback holds the other reference. When it is gone without having left an outcome, the
    // calibration was dropped, and that becomes PAL_STATUS_FAILED instead of a wait without end.
    const bool dropped = calibration_.use_count() == 1;
    if (!calibration_->has_value() && !dropped) return stay();
    PAL_TRY(calibration_->value_or(PAL_STATUS_FAILED));
    return afterCalibration();
}

// The item is finished before anyone hears of its end, so that they can start the next capture at once.
FingerprintCapture::Next FingerprintCapture::deliver() {
    idsDebugImageSave(job_);
    PAL_TRY_ASSIGN(const ScsCaptureMark last, scsSensorGetLastCapture(sensor()));
    job_.image->capture = KsrCaptureStamp{last.number, last.digest};
    release(false);
    // The last call that can fail, and it comes before finish(): until then a failure can still go
    // through abandon and be reported. Afterwards success is certain, and done_ is called only
    // with the image.
    PAL_TRY_ASSIGN(const KsrHandle handle, ksrSafeAddObject(job_.image));
    finish();
    post({.code = ImageDataEventCode::ImageReady, .image = handle});
    done_(std::move(job_.image));
    return Step::Deliver;
}

FingerprintCapture::Next FingerprintCapture::fail() {
    if (awaited_) palTolerate(scsSensorCancelTransfer(sensor(), std::exchange(awaited_, std::nullopt)->sequence));
    if (task_) std::exchange(task_, std::nullopt)->task->cancel();
    if (attempt_) endPrint(Ending::Failure);
    palTolerate(scsSensorStopFpRead(sensor()));
    palTolerate(scsSensorFpDigestFinish(sensor(), KeepDigest::No));
    attempt_.reset();
    // Awaited as any load, since the sensor may not answer it; an abort meanwhile changes nothing.
    const Next restoring =
        runTask(restoreOnFailure(), [this](PalStatus restored) { return reportFailure(restored); }, OnStop::Waits);
    // runTask fails without calling `then` when the device cannot be acquired, and the capture
    // would stay unreported. reportFailure itself always answers with a step, so it does not run
    // twice.
    return restoring.ok() ? restoring : reportFailure(restoring.status());
}

// A failure to put the sensor back is not the capture's: the failure that ended it is reported.
FingerprintCapture::Next FingerprintCapture::reportFailure(PalStatus restored) {
    palTolerate(restored);
    release(true);

    finish();
    post({ImageDataEventCode::CaptureFailed, failure_});
    // Silent unless a finger was down. Listeners thus hear of the failure, then of the finger's
    // leaving, and done_ comes last.
    noteFinger(false);
    done_(failure_);
    return Step::Fail;
}

Result<ConfigSetPtr> FingerprintCapture::captureConfig() const {
    return job_.config ? job_.config : scsSensorGetConfigSet(sensor());
}

PalStatus FingerprintCapture::queueReads(std::optional<uint64_t> budget) {
    // Starts a new attempt and drops whatever the former one still held.
    attempt_.emplace();
    attempt_->listening = true;
    return attempt_->pool.emplace(session(), readCompletion(), budget).queueReads();
}

Result<Bytes> FingerprintCapture::startPrint(uint32_t flags) {
    PAL_TRY_ASSIGN(const ConfigSetPtr set, captureConfig());
    // Not returned at once on failure: `printing` has to be noted first, since abandon decides by
    // it whether the sensor must be stopped.
    Result<Bytes> registers =
        scsCommandGetPrint(sensor(), {.mode = job_.mode, .calibrated = true, .flags = flags, .set = set});
    attempt_->printing = scsSensorIsLocked(sensor());  // also when its reply made no sense
    return registers;
}

void FingerprintCapture::keepChunk(ByteView data, bool last, Millis swipeTimeout) {
    attempt_->pool->putFilled(data, last);
    if (!std::exchange(attempt_->gotData, true)) attempt_->dataTimeout = Deadline(swipeTimeout);
    wake();
}

Result<std::optional<ScsFingerState>> FingerprintCapture::readFinger() {
    // An empty optional means that no report has come yet, which awaitFinger must be able to tell
    // from a reading that failed.
    const std::optional<Result<ScsFingerState>> report = attempt_->fingerWait->takeReport();
    if (!report) return std::nullopt;
    PAL_TRY(*report);
    noteFinger(**report == ScsFingerState::Present);
    return **report;
}

FingerprintCapture::Step FingerprintCapture::stay(Millis longest) {
    await(longest);
    // Naming the current step has it taken again when the wait ends.
    return step_;
}

void FingerprintCapture::requestSwipe() {
    if (!std::exchange(swipeRequested_, true)) post({ImageDataEventCode::SwipeRequested});
}

void FingerprintCapture::noteFinger(bool down) {
    // Only a change is posted, so callers may note a lifted finger without knowing whether one was
    // down.
    if (std::exchange(fingerDown_, down) == down) return;
    post({down ? ImageDataEventCode::FingerDown : ImageDataEventCode::FingerUp});
}

}  // namespace ksr
