#include "scs/commands/commands.h"
#include "scs/config/config_lists.h"
#include "scs/config/patches.h"
#include "scs/security/ownership.h"

namespace ksr {
namespace {

// How many owners the sensor has had, and how many it may still have. The ownership patch, the query and the base
// patch that goes back where the ownership patch displaced it are each awaited in the item's run state, so that a
// sensor that is slow or silent holds up only this item. The base patch goes back whether or not the query succeeded.
class OwnershipInfoItem final : public WorkItem {
public:
    OwnershipInfoItem(ScsSensorPtr sensor, Completion<ScsOwnershipInfo> done)
        : WorkItem(ScsWorkItemId::GetOwnershipInfo), sensor_(std::move(sensor)), done_(std::move(done)) {}

    void run() override {
        const Result<SensorDevicePtr> device = scsDeviceAcquire(*sensor_);
        if (!device.ok()) return end(device.status());
        SensorDevice& held = **device;
        if (cancelCode()) {
            if (asker_) asker_->cancel(held);
            if (patchLoad_) patchLoad_->cancel();
            return end(palFail(PAL_STATUS_TIMEOUT));
        }
        while (!finished()) {
            // Before the step, whose reply follows its ask.
            setRunState(WorkItemRunState::Waiting);
            if (!take(held))
                return palWorkItemTimerSet(*this, patchLoad_ ? patchLoad_->remaining() : asker().remaining());
        }
    }

private:
    enum class Step { LoadOwnershipPatch, Query, RestoreBasePatch };

    // False while the step waits for the sensor.
    bool take(SensorDevice& device) {
        switch (step_) {
            case Step::LoadOwnershipPatch: {
                if (device.family != ScsChipFamily::Sorvix) return restoreAfter(palFail(PAL_STATUS_INVALID_PARAMETER));
                const std::optional<PalStatus> loaded =
                    load(device, scsSorvixConfigLists().ownershipPatches, {kOwnershipPatch, 1});
                if (!loaded) return false;
                if (*loaded != PAL_STATUS_SUCCESS) return restoreAfter(*loaded);
                step_ = Step::Query;
                return true;
            }
            case Step::Query: {
                if (!device.isFirmware(4, 21)) {  // only it counts its owners
                    info_ = ScsOwnershipInfo{};
                    step_ = Step::RestoreBasePatch;
                    return true;
                }
                const std::optional<Result<ScsReplyData>> reply =
                    asker().ask(*sensor_, scsCommandAlloc(ScsWorkItemId::GetOwnershipInfo));
                if (!reply) return false;
                if (!reply->ok()) return restoreAfter(reply->status());
                info_ = scsParseOwnershipInfo(**reply);
                step_ = Step::RestoreBasePatch;
                return true;
            }
            case Step::RestoreBasePatch: {
                if (!patchLoad_) {
                    const bool displaced =
                        device.patches.previousWasBase && (device.patches.loaded.typeMask & kBasePatch) == 0;
                    if (!displaced) {
                        end(std::move(info_));
                        return true;
                    }
                }
                const std::optional<PalStatus> restored =
                    load(device, scsDeviceFindConfigList(device.family).patches, {kBasePatch});
                if (!restored) return false;
                end(*restored == PAL_STATUS_SUCCESS ? std::move(info_) : Result<ScsOwnershipInfo>(palFail(*restored)));
                return true;
            }
        }
        return true;
    }

    bool restoreAfter(PalStatus failure) {
        info_ = palFail(failure);
        step_ = Step::RestoreBasePatch;
        return true;
    }

    std::optional<PalStatus> load(SensorDevice& device, ScsPatchSet patches, const ScsPatchQuery& query) {
        if (!patchLoad_) {
            patchLoad_ = std::make_unique<ScsAwaitedTask<Result<bool>>>(
                *sensor_, device,
                [patches, &query](ScsTaskLink& link) { return scsTaskLoadPatchEx(link, patches, query); },
                scsWakeWorkItem(*sensor_, *this));
        }
        const std::optional<Result<bool>> loaded = patchLoad_->run();
        if (!loaded) return std::nullopt;
        patchLoad_.reset();
        return loaded->status();
    }

    ScsAwaitingAsker& asker() {
        if (!asker_) asker_.emplace(scsWakeWorkItem(*sensor_, *this));
        return *asker_;
    }

    void end(Result<ScsOwnershipInfo> outcome) {
        if (finished()) return;
        finish();
        if (const Completion<ScsOwnershipInfo> done = std::exchange(done_, nullptr)) done(std::move(outcome));
    }

    const ScsSensorPtr sensor_;
    Completion<ScsOwnershipInfo> done_;
    Step step_ = Step::LoadOwnershipPatch;
    std::optional<ScsAwaitingAsker> asker_;
    std::unique_ptr<ScsAwaitedTask<Result<bool>>> patchLoad_;  // of the step, while it waits for the sensor
    Result<ScsOwnershipInfo> info_ = palFail(PAL_STATUS_FAILED);
};

}  // namespace

WorkItemPtr scsSensorGetOwnershipInfo(ScsSensor& sensor, Completion<ScsOwnershipInfo> done) {
    const auto item = std::make_shared<OwnershipInfoItem>(sensor.shared_from_this(), std::move(done));
    palWorkItemQueue(sensor.subsystem.queue, item);
    return item;
}

}  // namespace ksr
