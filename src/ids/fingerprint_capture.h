// The state machine of a fingerprint capture, as far as the chip families share it. docs/capture.md draws it.
//
// Each step returns the next one, or a failure. Whichever step fails or meets an abort, the way out is the same: stop
// the sensor if it is printing, let its data drain, and report. Pumping thread only.
#pragma once

#include "ids/buffer_pool.h"
#include "ids/capture_item.h"
#include "ids/finger_wait.h"
#include "ids/power_policy.h"
#include "ids/swipe.h"
#include "ksr/image.h"
#include "scs/commands/task.h"

namespace ksr {

class FingerprintCapture : public CaptureItem {
public:
    FingerprintCapture(CaptureJob job, Completion<ImagePtr> done);

    void run() final;
    CaptureJob& job() { return job_; }

protected:
    enum class Step {
        Begin,
        TakeBaseline,
        Prepare,    // each attempt begins here: the mode, the patch, the reads
        ArmWake,    // Sorvix, when the host waits
        AwaitWake,  // the same
        ShowLeds,
        AwaitReply,  // to a command that was sent without waiting: the LEDs' pattern, or wake-on-event's set-up
        AwaitTask,   // for a task of commands: a patch load
        StartPrint,  // the capture patch again, since other work may have replaced it, and at once Print
        Print,
        AwaitSuspend,  // Sorvix, waking on an event
        BeginSwipe,
        AwaitFinger,
        Stream,
        StopPrint,
        Drain,
        Judge,
        Calibrate,
        AwaitCalibration,
        Deliver,
        Fail,
    };
    using Next = Result<Step>;

    // Why an attempt's GET_PRINT ends.
    enum class Ending { SwipeOver, Failure, LedChange, PowerChange };

    // A family takes the steps that are its own, and leaves the others to this.
    virtual Next take(Step step);

    // Commands that are sent as a task: it is given the device's link, and answers with their outcome. Empty for none.
    using MakeTask = std::function<ScsTask<PalStatus>(ScsTaskLink&)>;

    // How the families differ within the shared steps, in the order in which they are asked:
    virtual MakeTask loadPatch() = 0;
    virtual bool waitsForFinger() const = 0;
    // A reading other than "present". True to stream nevertheless.
    virtual bool streamsWithoutFinger(ScsFingerState) { return false; }
    // True when the print must start again for it.
    virtual bool applyPowerChange() = 0;
    // Whether the sensor has stopped by itself, now that the swipe is over.
    virtual bool endedByItself() const { return false; }
    // The data has drained and reading is off. Gives afterDrain(ending) once it is done.
    virtual Next afterPrint(Ending ending) { return afterDrain(ending); }
    virtual Next afterRejection(uint32_t quality) = 0;
    virtual MakeTask afterAcceptance() { return {}; }
    virtual bool wantsCalibration(uint32_t quality) const;
    virtual PalStatus beforeCalibration() { return PAL_STATUS_SUCCESS; }
    // Gives Deliver once it is done.
    virtual Next afterCalibration() { return Step::Deliver; }
    // What a capture that failed puts back on the sensor before it is released. Empty for nothing.
    virtual MakeTask restoreOnFailure() { return {}; }
    // The capture is about to be reported.
    virtual void release(bool failed) = 0;

    // What the families' own steps are made of:
    Result<ConfigSetPtr> captureConfig() const;
    PalStatus queueReads(std::optional<uint64_t> budget = {});
    // Gives the registers that the reply carried.
    Result<Bytes> startPrint(uint32_t flags);
    // Keeps a chunk for the imager. The first one starts the time that the swipe may take.
    void keepChunk(ByteView data, bool last, Millis swipeTimeout);
    // The reading, if a new one has come. It has been told to the listeners.
    Result<std::optional<ScsFingerState>> readFinger();
    Step stay(Millis longest = kForever);

    // Sends a command without waiting for it. The capture waits in AwaitReply, and is told of the reply, a failure to
    // send, or PAL_STATUS_TIMEOUT when the sensor leaves the command unanswered, by `then`, which gives the next step.
    using Send = std::function<Result<ScsSequence>(ScsCommandCompletion)>;
    using OnReply = std::function<Next(PalStatus)>;
    // What an abort does meanwhile. A set-up that puts the sensor back at rest is let finish first.
    enum class OnStop { Ends, EndsAsNoFinger, Waits };
    Next sendCommand(const Send& send, OnReply then, OnStop onStop = OnStop::Ends);
    // Runs a task in the same way: the capture waits in AwaitTask, and `then` is given what the task answers. A task
    // that needs no reply goes on at once.
    Next runTask(const MakeTask& make, OnReply then, OnStop onStop = OnStop::Ends);
    // Where a print that has drained goes on.
    Next afterDrain(Ending ending);

    void post(const ImageDataEvent& event) const { idsEventPost(session().listeners, event); }
    void requestSwipe();
    void noteFinger(bool down);

    // What belongs to one GET_PRINT.
    struct Attempt {
        Attempt() {}  // without it, Clang decides too early that the optional below cannot make one
        std::optional<CaptureBufferPool> pool;
        std::optional<FingerWait> fingerWait;
        std::unique_ptr<Swipe> swipe;
        bool printing = false;   // the sensor must be told to stop
        bool listening = false;  // a read that fails ends the capture
        bool gotData = false;
        bool endOfData = false;  // the sensor has sent its last line
        Deadline dataTimeout{kForever};
        Ending ending = Ending::SwipeOver;
        Deadline draining{0};
    };

    CaptureJob job_;
    PowerPolicyState power_;
    std::optional<Attempt> attempt_;

private:
    void advance();
    void noticeStop();
    Step abandon(PalStatus status);
    Step endPrint(Ending ending);
    bool feedChunk();

    Next showLeds();
    Next awaitReply();
    Next awaitTask();
    Next reloadPatch();
    Next beginSwipe();
    Next awaitFinger();
    Next stream();
    Next stopPrint();
    Next drain();
    Next judge();
    Next calibrate();
    Next awaitCalibration();
    Next deliver();
    Next fail();
    Next reportFailure(PalStatus restored);

    const Completion<ImagePtr> done_;
    Step step_ = Step::Begin;
    PalStatus failure_ = PAL_STATUS_SUCCESS;
    bool swipeRequested_ = false;
    bool fingerDown_ = false;
    std::shared_ptr<std::optional<PalStatus>> calibration_;

    struct AwaitedReply {
        ScsSequence sequence;
        std::shared_ptr<std::optional<PalStatus>> outcome;
        OnReply then;
        OnStop onStop;
        Deadline deadline{kScsTimeout};
    };
    std::optional<AwaitedReply> awaited_;

    struct AwaitedTask {
        SensorDevicePtr device;  // which the task's link refers to
        std::unique_ptr<ScsAwaitedTask<PalStatus>> task;
        OnReply then;
        OnStop onStop;
    };
    std::optional<AwaitedTask> task_;
};

std::shared_ptr<FingerprintCapture> idsSorvixCapture(CaptureJob job, Completion<ImagePtr> done);
std::shared_ptr<FingerprintCapture> idsPelmoCapture(CaptureJob job, Completion<ImagePtr> done);

}  // namespace ksr
