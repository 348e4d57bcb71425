#include "client/key_block.h"

#include "scs/security/auth_record.h"

namespace ksr {
namespace {

// The countdown of one device's key block. It goes by the path, which a device keeps when it is plugged in again.
class KeyBlockErase final : public WorkItem {
public:
    KeyBlockErase(KsrSystem& system, std::string devicePath)
        : WorkItem(KsrWorkType::KeyBlockErase), system_(system), devicePath_(std::move(devicePath)) {
        palWorkItemTimerSet(*this, kKeyBlockLifetime);
    }

    // Any thread. The erasure waits for the pumping thread, which may be late, or busy: a block is over at its time.
    bool isOver() const { return palTimeGetMs() >= deadline_; }

    static WorkItemPtr find(const KsrSystem& system, std::string_view devicePath) {
        return system.apiQueue.find([&](const WorkItem& item) {
            const auto* const erase = dynamic_cast<const KeyBlockErase*>(&item);
            return erase && erase->devicePath_ == devicePath;
        });
    }

    void run() override {
        if (!palWorkItemTimerExpired(*this)) return setRunState(WorkItemRunState::Waiting);
        finish();
        eraseWhatHasNoCountdown();
    }

private:
    // The block may have passed from a device that was given up to sensor control, and on to another device.
    void eraseWhatHasNoCountdown() const {
        using enum ScsDeviceList;
        ScsSubsystem& scs = *system_.scs;
        for (const SensorDevicePtr& device : scs.devices.in({Attached, Active, Retry, Removed, Suspended})) {
            if (!find(system_, device->path)) device->security.authRecord.set({});
        }
        scs.keptAuthRecord = SecretBytes();  // nothing tells whose it is
    }

    KsrSystem& system_;
    const std::string devicePath_;
    const Millis deadline_ = palTimeGetMs() + kKeyBlockLifetime;
};

enum class Countdown { Restart, Keep };

PalStatus storeKeyBlock(const KsrSensor& sensor, ByteView keyBlock, Countdown countdown) {
    KsrSystem& system = sensor.system();
    // On the pumping thread, lest an old countdown end between the store and the start of the new one.
    return scsOnDevice(*sensor.scs, [&](SensorDevice& device) {
        WorkItemPtr running = KeyBlockErase::find(system, device.path);
        if (running && (keyBlock.empty() || countdown == Countdown::Restart)) {
            system.apiQueue.remove(*running);
            running = nullptr;
        }
        if (!keyBlock.empty() && !running) {
            palWorkItemQueue(system.apiQueue, std::make_shared<KeyBlockErase>(system, device.path));
        }
        return scsSensorSetAuthRecord(*sensor.scs, keyBlock);
    });
}

}  // namespace

PalStatus ksrSensorKeyBlockStore(const KsrSensor& sensor, ByteView keyBlock) {
    return storeKeyBlock(sensor, keyBlock, Countdown::Restart);
}

PalStatus ksrSensorKeyBlockRewrite(const KsrSensor& sensor, ByteView keyBlock) {
    return storeKeyBlock(sensor, keyBlock, Countdown::Keep);
}

Result<SecretBytes> ksrSensorKeyBlockLoad(const KsrSensor& sensor) {
    PAL_TRY_ASSIGN(SecretBytes block, scsSensorGetAuthRecord(*sensor.scs));
    PAL_TRY_ASSIGN(const SensorDevicePtr device, scsDeviceAcquire(*sensor.scs));
    const WorkItemPtr countdown = KeyBlockErase::find(sensor.system(), device->path);
    const auto* const erase = dynamic_cast<const KeyBlockErase*>(countdown.get());
    if (!erase || erase->isOver()) return palFail(PAL_STATUS_INVALID_PARAMETER);
    return block;
}

}  // namespace ksr
