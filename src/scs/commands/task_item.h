// An operation written as a task (scs/commands/task.h), run for a caller on any thread without holding the pumping
// thread while the sensor takes its time.
//
// Off the pumping thread the task becomes a work item of its own, which waits for each reply and pause in its run
// state. The queue runs nothing behind an item that waits, so nothing else reaches the sensor between the task's
// commands, as in place; but the matcher, the databases and the other services are served meanwhile. On the pumping
// thread the task runs in place, as scsRunInPlace runs it.
#pragma once

#include "scs/commands/task.h"

namespace ksr {

// Between the caller and the item. The item claims it as it begins, or the caller as it gives up on a turn that never
// came, so that a task that may use the caller's memory either never begins or is waited for to its end.
template <class T>
struct ScsTaskTurn {
    std::atomic<bool> claimed = false;
    std::optional<T> outcome;
    PalEvent over;
};

template <class T>
class ScsTaskItem final : public WorkItem {
public:
    using Make = std::function<ScsTask<T>(ScsTaskLink&)>;

    ScsTaskItem(ScsWorkItemId id, ScsSensorPtr sensor, Make make, std::shared_ptr<ScsTaskTurn<T>> turn)
        : WorkItem(id), sensor_(std::move(sensor)), make_(std::move(make)), turn_(std::move(turn)) {}
    // Shut-down may drop it unrun or half-way, and an exception finishes it: the caller is told all the same.
    ~ScsTaskItem() override {
        if (!begun_) begun_ = !turn_->claimed.exchange(true);
        end(palFail(PAL_STATUS_FAILED));
    }

    void run() override {
        if (!task_) {
            if (turn_->claimed.exchange(true)) return finish();  // its caller has gone
            begun_ = true;
            if (cancelCode()) return end(palFail(PAL_STATUS_TIMEOUT));
            const Result<SensorDevicePtr> device = scsDeviceAcquire(*sensor_);
            if (!device.ok()) return end(palFail(device.status()));
            device_ = *device;
            device_->heldByRun = true;
            task_ = std::make_unique<ScsAwaitedTask<T>>(*sensor_, *device_, make_, scsWakeWorkItem(*sensor_, *this));
        } else if (cancelCode()) {
            task_->cancel();
            return end(palFail(PAL_STATUS_TIMEOUT));
        }
        // Before the task goes on, since a reply that it asks for may come on another thread before it stops.
        setRunState(WorkItemRunState::Waiting);
        std::optional<T> answer = task_->run();
        if (!answer) return palWorkItemTimerSet(*this, task_->remaining());
        end(*std::move(answer));
    }

private:
    void end(T answer) {
        if (!begun_ || turn_->outcome) return;
        finish();
        task_.reset();  // it refers to the caller's memory, which is the caller's again from here on
        if (device_) device_->heldByRun = false;
        turn_->outcome.emplace(std::move(answer));
        turn_->over.set();
    }

    const ScsSensorPtr sensor_;
    const Make make_;
    const std::shared_ptr<ScsTaskTurn<T>> turn_;
    SensorDevicePtr device_;  // before the task, which refers to it
    std::unique_ptr<ScsAwaitedTask<T>> task_;
    bool begun_ = false;  // the turn is the item's
};

// Pumping thread. Whether such an item's task is under way on the sensor's device: what else would reach the device
// from the pumping thread, as a capture's steps do, waits until it has ended.
inline bool scsSensorHeldByRun(const ScsSensor& sensor) {
    return scsQuickAccess(sensor, [](const SensorDevice& device) { return device.heldByRun.load(); }).valueOr(false);
}

// Runs the task that `make` makes, given the link, to its end and gives what it answers. What `make` and the task
// refer to must outlive the call. PAL_STATUS_TIMEOUT when the item's turn did not come within kScsTimeout; it then
// never begins. Once begun, the task ends by itself: every reply it waits for is given up after kScsTimeout.
template <class Make>
auto scsRunAwaited(ScsSensor& sensor, ScsWorkItemId id, Make&& make) {
    using Answer = typename std::invoke_result_t<Make, ScsTaskLink&>::Value;
    if (scsSubsystemRunsHere(sensor.subsystem)) return scsRunInPlace(sensor, std::forward<Make>(make));
    if (const PalStatus bound = scsSensorCheck(sensor); bound != PAL_STATUS_SUCCESS) return Answer(bound);

    const auto turn = std::make_shared<ScsTaskTurn<Answer>>();
    palWorkItemQueue(sensor.subsystem.queue,
                     std::make_shared<ScsTaskItem<Answer>>(id, sensor.shared_from_this(), make, turn));
    if (turn->over.wait(kScsTimeout) != PAL_STATUS_SUCCESS) {
        if (!turn->claimed.exchange(true)) return Answer(palFail(PAL_STATUS_TIMEOUT));
        turn->over.wait(kForever);
    }
    return *std::move(turn->outcome);
}

}  // namespace ksr
