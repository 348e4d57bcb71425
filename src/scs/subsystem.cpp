#include "scs/subsystem.h"

#include "pal/platform.h"
#include "scs/config/device_init.h"
#include "scs/hotplug.h"
#include "scs/led/led_config.h"

namespace ksr {
namespace {

using enum ScsDeviceList;

constexpr Millis kStepBudget = 500;
constexpr Millis kDrainTimeout = 2000;

// The pump's mutex, and the mark that keeps the service step from starting inside what runs under it.
class Entry {
public:
    explicit Entry(ScsSubsystem& subsystem)
        : lock_(subsystem.pumpMutex), entered_(subsystem.entered), nested_(std::exchange(entered_, true)) {}
    ~Entry() { entered_ = nested_; }

    bool nested() const { return nested_; }

private:
    const std::lock_guard<std::recursive_mutex> lock_;
    bool& entered_;
    const bool nested_;
};

// Claimed by the item that is about to run a caller's body, or by the caller who is about to give up.
struct Turn {
    std::atomic<bool> claimed = false;
    PalStatus status = KSR_STATUS_NO_SYSTEM;
    PalEvent over;
};

class BorrowedBody final : public WorkItem {
public:
    BorrowedBody(ScsWorkItemId id, std::shared_ptr<Turn> turn, const std::function<void()>& body)
        : WorkItem(id), turn_(std::move(turn)), body_(body) {}
    ~BorrowedBody() override { turn_->over.set(); }  // for one that shut-down drops unrun

    void run() override {
        if (!turn_->claimed.exchange(true)) turn_->status = palGuarded(body_);
        finish();
        turn_->over.set();
    }

private:
    const std::shared_ptr<Turn> turn_;
    const std::function<void()>& body_;
};

// The news that a device has gone, queued right behind the item at the head.
WorkItemPtr removalBehindHead(const WorkItemQueue& queue) {
    const WorkItemQueue::Items items = queue.snapshot();
    return items.size() > 1 && items[1]->is(ScsWorkItemId::PnpDetached) ? items[1] : nullptr;
}

// Runs the first item until it is finished or waits. Only the wait for a finger, which has no end, lets others pass;
// and the news that a device has gone, which can only end sooner what waits for that device.
ServiceVisit scsServiceDispatchWorkItems(WorkItemQueue& queue, Millis budget) {
    const Deadline deadline(budget);
    ServiceVisit visit;
    std::vector<uint32_t> waiting;
    while (WorkItemPtr item = queue.front()) {
        if (!item->finished() && std::ranges::count(waiting, item->sequence()) != 0) {
            item = removalBehindHead(queue);
            if (!item) break;
        }
        palWorkItemRun(*item);
        if (item->finished()) {
            queue.remove(*item);
            visit.busy = true;
        } else {
            if (item->is(ScsWorkItemId::GetFingerState)) queue.moveToBack(*item);
            if (item->runState() == WorkItemRunState::Waiting) {
                waiting.push_back(item->sequence());
                visit.wakeWithin(palWorkItemTimerRemaining(*item));
            }
        }
        if (deadline.passed()) {
            visit.busy = true;
            break;
        }
    }
    return visit;
}

bool moveTransfers(SensorDevice& device) {
    scsServiceSubmitTransfers(device);
    bool ended = scsServiceMatchReplies(device);
    scsServiceProcessEvents(device);
    ended |= scsServiceProcessFingerprintData(device);
    ended |= scsServiceProcessInterruptData(device);
    return ended;
}

bool moveAllTransfers(ScsSubsystem& subsystem) {
    bool ended = false;
    for (const SensorDevicePtr& device : subsystem.devices.in({Attached, Active})) ended |= moveTransfers(*device);
    return ended;
}

void shutDownDevices(ScsSubsystem& subsystem, std::initializer_list<ScsDeviceList> lists) {
    for (const SensorDevicePtr& device : subsystem.devices.in(lists)) {
        // Only a sensor that is still there can be told that its session ends.
        const auto& channel = device->security.channel;
        if (channel && device->transport && channel->established()) channel->close(true);
        if (device->list == Attached) scsSensorDeviceInitComplete(*device);
        scsDeviceRetire(*device);
    }
}

void drainQueue(ScsSubsystem& subsystem) {
    const Deadline deadline(kDrainTimeout);
    while (!subsystem.queue.empty() && !deadline.passed()) {
        if (!subsystem.run(kStepBudget).busy) subsystem.wakeEvent->wait(1);
    }
    subsystem.queue.close();
}

void destroyClients(ScsSubsystem& subsystem) {
    while (!subsystem.clients.empty()) palTolerate(scsClientDestroySync(*subsystem.clients.back()));
}

}  // namespace

ScsSubsystem::ScsSubsystem(std::shared_ptr<PalEvent> wake, std::recursive_mutex& pump, uint32_t startupFlags,
                           const ScsStartupParams& startupParams)
    : wakeEvent(std::move(wake)), pumpMutex(pump), flags(startupFlags), params(startupParams), queue(wakeEvent) {}

ScsSubsystem::~ScsSubsystem() { palTolerate(scsSubsystemDestroy(*this)); }

ServiceVisit ScsSubsystem::run(Millis budget) {
    const Entry entry(*this);
    if (entry.nested() || !monitor) return {};

    palPnpRescan(*monitor);
    // What the transport ended while the pump was away is taken in before any item or initialisation judges its
    // deadline: a pump that comes late must not let a time-out beat a reply, or a failure, that came in time.
    bool moved = moveAllTransfers(*this);
    ServiceVisit visit = scsServiceDispatchWorkItems(queue, budget);
    visit.wakeWithin(scsServiceKeepHouse(*this));
    for (const SensorDevicePtr& device : devices.in({Attached})) {
        const ServiceVisit step = scsDeviceInitService(*device);
        visit.busy |= step.busy;
        visit.wakeWithin(step.nextWake);
    }
    moved |= moveAllTransfers(*this);
    visit.busy |= moved;
    return visit;
}

Result<std::shared_ptr<ScsSubsystem>> scsSubsystemCreate(std::shared_ptr<PalEvent> wakeEvent,
                                                         std::recursive_mutex& pumpMutex, uint32_t flags,
                                                         const ScsStartupParams& params) {
    auto subsystem = std::make_shared<ScsSubsystem>(std::move(wakeEvent), pumpMutex, flags, params);
    subsystem->led = scsLedLoadConfig();
    PAL_TRY_ASSIGN(subsystem->platform, palInit());
    PAL_TRY_ASSIGN(subsystem->monitor, palPnpOpen(*subsystem->platform));
    scsServiceWatchDevices(*subsystem);
    return subsystem;
}

PalStatus scsSubsystemDestroy(ScsSubsystem& subsystem) {
    if (!subsystem.monitor) return PAL_STATUS_SUCCESS;
    subsystem.serviceThread = std::thread::id();
    const std::lock_guard lock(subsystem.pumpMutex);
    palPnpUnsubscribe(*subsystem.monitor, subsystem.subscription);
    subsystem.pnpSuspended = true;  // an arrival that is already queued makes no device

    const PalStatus status = palGuarded([&] {
        shutDownDevices(subsystem, {Attached});
        destroyClients(subsystem);
        drainQueue(subsystem);
        destroyClients(subsystem);  // those whose creation was still queued
        shutDownDevices(subsystem, {Active, Attached, Retry, Removed, Suspended});
    });
    subsystem.sensorRemovedCallbacks.set({});
    subsystem.keptAuthRecord = SecretBytes();

    const std::lock_guard monitorLock(subsystem.monitorMutex);
    subsystem.monitor.reset();
    palUninit(std::move(subsystem.platform));
    return status == PAL_STATUS_SUCCESS ? status : PAL_STATUS_SHUTDOWN_FAILED;
}

void scsSubsystemSetThreadEvents(ScsSubsystem& subsystem, std::thread::id serviceThread) {
    subsystem.serviceThread = serviceThread;
}

bool scsSubsystemRunsHere(const ScsSubsystem& subsystem) {
    const std::thread::id serviceThread = subsystem.serviceThread;
    return serviceThread == std::thread::id() || serviceThread == std::this_thread::get_id();
}

void scsSubsystemAddSensorRemovedCallback(ScsSubsystem& subsystem, ScsSensorRemovedCallback callback) {
    subsystem.sensorRemovedCallbacks.with([&](auto& all) { all.insert(all.begin(), std::move(callback)); });
}

PalStatus scsRunHereOrQueue(ScsSubsystem& subsystem, ScsWorkItemId id, const std::function<void()>& body) {
    if (scsSubsystemRunsHere(subsystem)) {
        const Entry entry(subsystem);
        return subsystem.monitor ? palGuarded(body) : palFail(KSR_STATUS_NO_SYSTEM);
    }

    const auto turn = std::make_shared<Turn>();
    palWorkItemQueue(subsystem.queue, std::make_shared<BorrowedBody>(id, turn, body));
    if (turn->over.wait(kScsTimeout) != PAL_STATUS_SUCCESS) {
        if (!turn->claimed.exchange(true)) return palFail(PAL_STATUS_TIMEOUT);
        turn->over.wait(kForever);
    }
    return turn->status;
}

bool scsServiceTakeInTransfers(ScsSubsystem& subsystem) {
    const Entry entry(subsystem);
    if (entry.nested() || !subsystem.monitor) return false;
    return moveAllTransfers(subsystem);
}

Pump scsSubsystemPump(ScsSubsystem& subsystem) {
    if (!scsSubsystemRunsHere(subsystem)) return {};
    return [&subsystem] { subsystem.run(kStepBudget); };
}

void scsServiceRunQueuedItem(WorkItem& item) {
    while (!item.finished()) palWorkItemRun(item);
}

}  // namespace ksr
