#include "scs/finger_state.h"

#include "scs/capture/get_print.h"
#include "scs/commands/commands.h"
#include "scs/sensor_info.h"
#include "scs/sensor_reads.h"
#include "scs/sensor_settings.h"

namespace ksr {
namespace {

// A finger that is already there shows on the interrupt pipe within this time.
constexpr Millis kFirstPacketTime = 23;
constexpr Millis kListenPeriod = 250;
constexpr uint32_t kWokeOnEventBit = 0x10;

class FingerStateWait final : public WorkItem {
public:
    FingerStateWait(ScsSensor& sensor, FingerStateRequest request, ScsFingerReport report)
        : WorkItem(ScsWorkItemId::GetFingerState),
          sensor_(sensor.shared_from_this()),
          request_(request),
          report_(std::move(report)),
          step_(scsSensorUsesInterruptEndpoint(sensor) ? Step::QueueRead : Step::Poll) {}

    void run() override {
        if (const std::optional<uint32_t> code = cancelCode()) return cancel(*code);
        setRunState(WorkItemRunState::Waiting);
        switch (step_) {
            case Step::Poll: return poll();
            case Step::QueueRead: return queueRead();
            case Step::Listen: return listen();
        }
    }

private:
    enum class Step { Poll, QueueRead, Listen };

    void poll() {
        if (!palWorkItemTimerExpired(*this)) return;
        const Result<ScsFingerStatus> status = scsCommandGetFingerStatus(*sensor_);
        if (!status.ok()) return end(status.status());
        state_ = decode(*status);
        if (state_ == ScsFingerState::Present) return end(state_);
        if (std::exchange(request_.reportFirst, false)) report_(state_);
        palWorkItemTimerSet(*this, std::max<Millis>(request_.pollPeriod, 1));
    }

    void queueRead() {
        const auto self = std::static_pointer_cast<FingerStateWait>(shared_from_this());
        const PalStatus queued = scsSensorQueueInterruptRead(
            *sensor_, kInterruptPacketSize, [self](PalStatus status, ByteSpan data) { self->receive(status, data); });
        if (queued != PAL_STATUS_SUCCESS) return end(queued);
        palWorkItemTimerSet(*this, request_.reportFirst ? kFirstPacketTime : kListenPeriod);
        step_ = Step::Listen;
    }

    void receive(PalStatus status, ByteView data) {
        if (status != PAL_STATUS_SUCCESS) {
            packet_ = status;
        } else if (const std::optional<ScsFingerStatus> parsed = scsParseFingerStatus(data)) {
            packet_ = decode(*parsed);
        } else {
            packet_ = palFail(PAL_STATUS_INVALID_PARAMETER);
        }
    }

    void listen() {
        if (const auto packet = std::exchange(packet_, std::nullopt)) {
            if (!packet->ok()) return end(*packet);
            state_ = **packet;
            if (state_ == ScsFingerState::Present || state_ == ScsFingerState::Absent) return end(state_);
            return queueRead();
        }
        if (const PalStatus bound = scsSensorCheck(*sensor_); bound != PAL_STATUS_SUCCESS) return end(bound);
        if (request_.reportFirst && palWorkItemTimerExpired(*this)) {
            request_.reportFirst = false;
            report_(state_);
            palWorkItemTimerSet(*this, kListenPeriod);
        }
    }

    // A sensor that waits for an event reports the wake in the word, whatever its state byte says.
    ScsFingerState decode(ScsFingerStatus status) const {
        const auto state = static_cast<ScsFingerState>(status.state);
        const auto mode = static_cast<ScsCaptureMode>(request_.captureMode);
        const bool waitsForEvent = (mode == ScsCaptureMode::WakeOnEvent || mode == ScsCaptureMode::HostWaits) &&
                                   scsSensorGetFirmwareVersion(*sensor_).valueOr({}).major == 4;
        const bool woke = waitsForEvent && (status.word & kWokeOnEventBit) != 0;
        return woke || state == ScsFingerState::Touching ? ScsFingerState::Present : state;
    }

    void cancel(uint32_t code) {
        if (step_ == Step::Listen) palTolerate(scsSensorCancelInterruptRead(*sensor_, true));
        if (code != 0) report_ = [](const auto&) {};
        end(KSR_STATUS_CANCELLED);
    }

    void end(const Result<ScsFingerState>& outcome) {
        finish();
        std::exchange(report_, nullptr)(outcome);
    }

    const ScsSensorPtr sensor_;
    FingerStateRequest request_;
    ScsFingerReport report_;
    Step step_;
    ScsFingerState state_ = ScsFingerState::Unknown;
    std::optional<Result<ScsFingerState>> packet_;
};

}  // namespace

uint32_t scsSensorQueueFingerState(ScsSensor& sensor, FingerStateRequest request, ScsFingerReport report) {
    const auto item = std::make_shared<FingerStateWait>(sensor, request, std::move(report));
    palWorkItemQueue(sensor.subsystem.queue, item);
    return item->sequence();
}

}  // namespace ksr
