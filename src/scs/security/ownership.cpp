#include "scs/security/ownership.h"

#include "pal/crypto/rsa.h"
#include "scs/commands/builders.h"
#include "scs/commands/commands.h"
#include "scs/config/patches.h"
#include "scs/device/transfers.h"
#include "scs/flash/db_area.h"
#include "scs/flash/partition.h"
#include "scs/flash/pre_boot.h"
#include "scs/flash/raw_backup.h"
#include "scs/security/channel.h"
#include "scs/security/secrets.h"
#include "scs/sensor_info.h"

namespace ksr {
namespace {

// The sensor erases its flash before it answers.
constexpr Millis kOwnershipPipeTimeout = 90000;

// In the version record's owner-key flags.
constexpr uint8_t kLongOwnerKeyFlag = 0x08;
constexpr uint8_t kWantsHostKeyFlag = 0x10;

PalStatus setCommandPipeTimeouts(SensorRecord& transport, PipeTimeouts timeouts) {
    const PalStatus reply = palSensorSetPipeTimeout(transport, UsbPipe::Reply, timeouts.reply);
    return firstFailure(reply, palSensorSetPipeTimeout(transport, UsbPipe::Request, timeouts.request));
}

ScsTask<PalStatus> loadOwnershipPatch(ScsTaskLink& link, ScsPatchQuery query) {
    co_return statusOf(co_await scsTaskLoadPatchEx(link, scsSorvixConfigLists().ownershipPatches, query));
}

// Stores the private half, and gives the modulus as the sensor wants it.
ScsTask<Result<Bytes>> makeHostKey(ScsTaskLink& link) {
    PAL_CO_TRY_ASSIGN(const RsaKeyPair pair, palCryptoRsaKeyPairGenerate(8 * kRsa2048Size, RsaUsage::Signature));
    PAL_CO_TRY_ASSIGN(SecretBytes blob, palCryptoRsaPrivateKeyBlobGet(pair.privateKey));
    blob.resize(kHostPrivateKeySize);
    PAL_CO_TRY(co_await scsTaskSharedSecretStore(link, ScsSecretSlot::HostPrivateKey, ScsSecretStorage::Sensor,
                                                 ScsSecretProtection::Sealed, blob));
    co_return reversedCopyOf(pair.publicKey.modulus);
}

// What the sensor gave its new owner goes into the new table, and the table into the settings, where the next
// initialisation finds it and writes it to the flash.
ScsTask<PalStatus> keepNewOwner(ScsTaskLink& link, Result<ScsReplyData> reply) {
    PAL_CO_TRY(reply);
    if (link.device().isFirmware440Or460()) {
        PAL_CO_TRY_ASSIGN(const SecretBytes record, scsParseTakeOwnershipEx(*reply));
        PAL_CO_TRY(co_await scsTaskStoreOwnerKeysEx(link, record));
    } else {
        PAL_CO_TRY_ASSIGN(const ScsOwnerKeys keys, scsParseTakeOwnership(*reply));
        PAL_CO_TRY(co_await scsTaskStoreOwnerKeys(link, keys.keyA, keys.keyB));
    }
    PAL_CO_TRY(co_await scsTaskBackupFlashRaw(link, ScsBackupTarget::Registry));
    co_return scsDeviceMarkAfterTakeOwner(link.device());
}

// A change of owner, in three parts: the steps before the command that makes the change, that command, and what it
// does with the reply. Wherever one of them reaches the sensor, the item waits for the reply in its run state, and
// nothing of the change waits in place. Whatever ends the change, it ends at one place, which puts the pipes' time-outs
// back and lets go of what the change had set up.
class OwnerChangeItem : public WorkItem {
public:
    OwnerChangeItem(ScsWorkItemId id, ScsSensorPtr sensor, Completion<> done)
        : WorkItem(id), sensor_(std::move(sensor)), done_(std::move(done)) {}

    // A step or a task that throws (out of memory) ends the change too, so that its caller hears of it and nothing of
    // it stays behind.
    void run() final {
        if (const PalStatus failed = palGuarded([this] { advance(); }); failed != PAL_STATUS_SUCCESS) end(failed);
    }

protected:
    struct Command {
        Result<ScsCommandRequest> request;
        Millis timeout = kScsTimeout;
        bool longPipeTimeouts = false;  // for a sensor that erases its flash before it answers
    };
    // A step gives its outcome, or null while it waits for the sensor; it is then taken again once woken.
    using Step = std::function<std::optional<PalStatus>(ScsSensor&, SensorDevice&)>;

    // These run on the pumping thread, with the device held: `steps` once, before the first step, and `command`, which
    // sends nothing itself, once the steps are over. `conclude` is taken again, like a step, until it gives the
    // change's outcome.
    virtual std::vector<Step> steps(const SensorDevice& device) = 0;
    virtual Result<Command> command(const SensorDevice& device) = 0;
    virtual std::optional<PalStatus> conclude(ScsSensor& sensor, SensorDevice& device,
                                              const Result<ScsReplyData>& reply) = 0;
    // Also after the device has gone, while its object lives.
    virtual void release(SensorDevice&) {}

    // For steps: the reply to a request, and the ownership patch of the key, each waited for in the run state.
    std::optional<Result<ScsReplyData>> await(ScsSensor& sensor, Result<ScsCommandRequest> request) {
        return asker().ask(sensor, std::move(request));
    }

    std::optional<PalStatus> awaitOwnershipPatch(ScsSensor& sensor, SensorDevice& device, uint32_t key) {
        return awaitPatch(sensor, device, {kOwnershipPatch, key});
    }

    // A task of several commands, for a step or the conclusion: `make` is given the link at the first take only.
    template <class Make>
    std::optional<PalStatus> awaitTask(ScsSensor& sensor, SensorDevice& device, Make&& make) {
        if (!task_)
            task_ = std::make_shared<ScsAwaitedTask<PalStatus>>(sensor, device, std::forward<Make>(make),
                                                                scsWakeWorkItem(sensor, *this));
        const std::optional<PalStatus> outcome = task_->run();
        if (outcome) task_.reset();
        return outcome;
    }

    std::optional<PalStatus> awaitPatch(ScsSensor& sensor, SensorDevice& device, const ScsPatchQuery& query) {
        if (device.family != ScsChipFamily::Sorvix) return palFail(PAL_STATUS_INVALID_PARAMETER);
        return awaitTask(sensor, device, [&query](ScsTaskLink& link) { return loadOwnershipPatch(link, query); });
    }

private:
    void advance() {
        const Result<SensorDevicePtr> device = scsDeviceAcquire(*sensor_);
        // A sensor that took the change is concluded on the device object that the command went to, even after it
        // has gone: what the change keeps on the host (the new owner's keys, or the forgetting of the old) must not be
        // lost with the device. What the conclusion would still send to a device that has gone fails as it would.
        const SensorDevicePtr changed = reply_ && reply_->ok() ? changedDevice_ : nullptr;
        // Of a device that has gone, the failed transfer tells best why.
        if (!device.ok() && !changed) return end(failedTransfer().value_or(device.status()));
        SensorDevice& held = changed ? *changed : **device;
        if (!sequence_) return prepare(held);
        // Once the command is out, the sensor may change whether or not the caller still waits: the change ends only
        // with the command's own end, and a sensor that took it is concluded in full, or its new owner's keys and
        // the mark that tells the next initialisation of them would be lost.
        if (!reply_) {
            if (!palWorkItemTimerExpired(*this)) return setRunState(WorkItemRunState::Waiting);
            scsDeviceCancelTransfer(held, *sequence_);
            reply_ = palFail(PAL_STATUS_TIMEOUT);
        }
        // Before the conclusion, since a reply to it may come on another thread before it is over.
        setRunState(WorkItemRunState::Waiting);
        const std::optional<PalStatus> concluded = conclude(*sensor_, held, *reply_);
        if (!concluded) return palWorkItemTimerSet(*this, task_->remaining());
        end(*concluded);
    }

    std::optional<PalStatus> failedTransfer() const {
        const std::optional<PalStatus> answered = reply_   ? std::optional(reply_->status())
                                                  : task_  ? task_->answered()
                                                  : asker_ ? asker_->answered()
                                                           : std::nullopt;
        if (answered == PAL_STATUS_SUCCESS) return std::nullopt;
        return answered;
    }

    ScsAwaitingAsker& asker() {
        if (!asker_) asker_.emplace(scsWakeWorkItem(*sensor_, *this));
        return *asker_;
    }

    Millis remaining() const {
        if (task_) return task_->remaining();
        return asker_ ? asker_->remaining() : kScsTimeout;
    }

    void prepare(SensorDevice& device) {
        if (!device_.lock()) {
            device_ = device.weak_from_this();
            steps_ = steps(device);
        }
        for (; next_ < steps_.size(); ++next_) {
            // Each step may have waited in place, long enough for the caller to give up; a change that its caller was
            // told had failed must go no further, nor store anything.
            if (cancelCode()) return end(PAL_STATUS_TIMEOUT);
            // Before the step, since its reply may come on another thread before the step is over.
            setRunState(WorkItemRunState::Waiting);
            const std::optional<PalStatus> outcome = steps_[next_](*sensor_, device);
            if (!outcome) return palWorkItemTimerSet(*this, remaining());
            if (*outcome != PAL_STATUS_SUCCESS) return end(*outcome);
        }
        send(device);
    }

    void send(SensorDevice& device) {
        // The last chance to leave the sensor as it was.
        if (cancelCode()) return end(PAL_STATUS_TIMEOUT);
        Result<Command> made = command(device);
        if (!made.ok()) return end(made.status());
        if (!made->request.ok()) return end(made->request.status());
        if (made->longPipeTimeouts) {
            if (const PalStatus lengthened = lengthenPipeTimeouts(device); lengthened != PAL_STATUS_SUCCESS) {
                return end(lengthened);
            }
        }
        // A completion for a device that was closed still ends the change: it will not be answered. Completions run on
        // the pumping thread, as this does, but the state is set first all the same, as for a step.
        const auto self = std::static_pointer_cast<OwnerChangeItem>(shared_from_this());
        setRunState(WorkItemRunState::Waiting);
        const Result<ScsSequence> sent =
            scsDeviceTransfer(device, *std::move(made->request), [self](Result<ScsReplyData> reply) {
                if (self->finished() || self->reply_) return;
                self->reply_ = std::move(reply);
                self->setRunState(WorkItemRunState::RunAgain);
                self->sensor_->subsystem.queue.wake();
            });
        if (!sent.ok()) return end(sent.status());
        sequence_ = *sent;
        changedDevice_ = device.shared_from_this();
        palWorkItemTimerSet(*this, made->timeout);
    }

    PalStatus lengthenPipeTimeouts(SensorDevice& device) {
        PAL_TRY_ASSIGN(SensorRecord* const transport, scsDeviceTransport(device));
        PAL_TRY_ASSIGN(const PipeTimeouts usual, palSensorGetPipeTimeouts(*transport));
        usualPipeTimeouts_ = usual;
        return setCommandPipeTimeouts(*transport, {kOwnershipPipeTimeout, kOwnershipPipeTimeout});
    }

    void end(PalStatus status) {
        if (finished()) return;
        finish();
        // A task that still waits is dropped here, and with it what it had begun; of a device that has gone there is
        // nothing to call off, as its transfers went with it.
        const std::shared_ptr<ScsAwaitedTask<PalStatus>> task = std::exchange(task_, nullptr);
        const SensorDevicePtr changed = std::exchange(changedDevice_, nullptr);
        if (const SensorDevicePtr device = changed ? changed : device_.lock()) {
            if (asker_) asker_->cancel(*device);  // so that a late reply to a step finds nobody
            if (task) task->cancel();
            if (const Result<SensorRecord*> transport = scsDeviceTransport(*device);
                transport.ok() && usualPipeTimeouts_) {
                palTolerate(setCommandPipeTimeouts(**transport, *usualPipeTimeouts_));
            }
            release(*device);
        }
        if (const Completion<> done = std::exchange(done_, nullptr)) done(status);
    }

    const ScsSensorPtr sensor_;
    Completion<> done_;
    std::weak_ptr<SensorDevice> device_;
    std::vector<Step> steps_;
    size_t next_ = 0;  // the step to take
    std::optional<ScsAwaitingAsker> asker_;
    std::shared_ptr<ScsAwaitedTask<PalStatus>> task_;  // of the step or the conclusion, the same way
    std::optional<PipeTimeouts> usualPipeTimeouts_;    // once they were lengthened
    std::optional<ScsSequence> sequence_;              // once the command is on its way
    std::optional<Result<ScsReplyData>> reply_;
    SensorDevicePtr changedDevice_;  // from the command on, until the change ends
};

class TakeOwnershipItem final : public OwnerChangeItem {
public:
    TakeOwnershipItem(ScsSensorPtr sensor, const ScsOwnerParams& params, Completion<> done)
        : OwnerChangeItem(ScsWorkItemId::TakeOwnership, std::move(sensor), std::move(done)),
          ownerKey_(secretCopyOf(params.ownerKey)),
          parameters_{copyOf(params.extended.parameterA), copyOf(params.extended.parameterB),
                      copyOf(params.extended.parameterC), copyOf(params.extended.parameterD)},
          modulus_(copyOf(params.extended.modulus)) {}

private:
    std::vector<Step> steps(const SensorDevice& device) override {
        std::vector<Step> steps{
            [this](ScsSensor& sensor, SensorDevice& held) { return awaitOwnershipPatch(sensor, held, 1); },
            [this](ScsSensor& sensor, SensorDevice& held) { return checkOwnershipsLeft(sensor, held); },
            [this](ScsSensor& sensor, SensorDevice& held) {
                return awaitTask(sensor, held, [this](ScsTaskLink& link) { return initPartition(link); });
            },
        };
        if (device.isFirmware440Or460()) {
            steps.emplace_back([this](ScsSensor& sensor, SensorDevice& held) {
                return awaitTask(sensor, held, [this](ScsTaskLink& link) { return describeFlash(link); });
            });
            steps.emplace_back([this](ScsSensor& sensor, SensorDevice& held) {
                return awaitPatch(sensor, held, {kOwnershipExPatch});
            });
        }
        steps.emplace_back(
            [this](ScsSensor& sensor, SensorDevice& held) { return awaitOwnershipPatch(sensor, held, 0); });
        return steps;
    }

    // Only 4.21 counts its owners.
    std::optional<PalStatus> checkOwnershipsLeft(ScsSensor& sensor, const SensorDevice& device) {
        if (!device.isFirmware(4, 21)) return PAL_STATUS_SUCCESS;
        const std::optional<Result<ScsReplyData>> reply =
            await(sensor, scsCommandAlloc(ScsWorkItemId::GetOwnershipInfo));
        if (!reply) return std::nullopt;
        if (!reply->ok()) return reply->status();
        const Result<ScsOwnershipInfo> ownerships = scsParseOwnershipInfo(**reply);
        if (!ownerships.ok()) return ownerships.status();
        return ownerships->info == 0 ? palFail(KSR_STATUS_OWNERSHIP_EXHAUSTED) : PAL_STATUS_SUCCESS;
    }

    ScsTask<PalStatus> initPartition(ScsTaskLink& link) {
        PAL_CO_TRY_ASSIGN(const ScsFirmwareVersion version, scsSensorGetFirmwareVersion(link.sensor()));
        const XksnFlashLayout& layout = version.major >= 4 && version.minor >= 40 ? kFlashLayoutA : kFlashLayoutB;
        PAL_CO_TRY(co_await xksnTaskAreaInit(link, XksnArea::Partition, layout.kind));
        partitionInitialised_ = true;
        co_return PAL_STATUS_SUCCESS;
    }

    // The flash's geometry, and a host key where the sensor wants one and the caller gave none. The key goes into the
    // new table, which is in memory only.
    ScsTask<PalStatus> describeFlash(ScsTaskLink& link) {
        PAL_CO_TRY_ASSIGN(flashSize_, co_await xksnTaskFlashGetSize(link));
        eraseBlockSize_ = link.device().flash.state->part.blockSize;
        if (modulus_.empty() && (link.device().version.get()->ownerKeyFlags & kWantsHostKeyFlag) != 0) {
            PAL_CO_TRY_ASSIGN(modulus_, co_await makeHostKey(link));
        }
        co_return PAL_STATUS_SUCCESS;
    }

    Result<Command> command(const SensorDevice& device) override {
        if (!device.isFirmware440Or460()) return Command{scsBuildTakeOwnership(ownerKey_), kTakeOwnershipTimeout};
        const ScsOwnershipExParams params{.flashSize = flashSize_,
                                          .eraseBlockSize = eraseBlockSize_,
                                          .parameterA = parameters_[0],
                                          .parameterB = parameters_[1],
                                          .parameterC = parameters_[2],
                                          .parameterD = parameters_[3],
                                          .modulus = modulus_};
        return Command{scsBuildTakeOwnershipEx(params), kTakeOwnershipTimeout, true};
    }

    std::optional<PalStatus> conclude(ScsSensor& sensor, SensorDevice& device,
                                      const Result<ScsReplyData>& reply) override {
        return awaitTask(sensor, device, [&reply](ScsTaskLink& link) { return keepNewOwner(link, reply); });
    }

    // Which wipes the new table, and the keys in it.
    void release(SensorDevice& device) override {
        if (std::exchange(partitionInitialised_, false)) xksnAreaRelease(device, XksnArea::Partition);
    }

    const SecretBytes ownerKey_;
    const std::array<Bytes, 4> parameters_;  // A to D
    Bytes modulus_;
    uint32_t flashSize_ = 0;
    uint32_t eraseBlockSize_ = 0;
    bool partitionInitialised_ = false;
};

ScsTask<PalStatus> prepareToErase(ScsTaskLink& link) {
    PAL_CO_TRY(co_await scsTaskUnloadPatch(link));
    co_return link.device().flash.size == 0 ? palFail(KSR_STATUS_NO_FLASH) : PAL_STATUS_SUCCESS;
}

// A sensor on its last owner keeps that owner, but not the users.
ScsTask<PalStatus> eraseUsersOnly(ScsTaskLink& link) {
    PAL_CO_TRY(co_await prepareToErase(link));
    PAL_CO_TRY(co_await xksnTaskAreaOpen(link, XksnArea::Database));
    const PalStatus status = co_await xksnTaskDbAreaErase(link);
    xksnDbAreaForget(link.device());
    xksnAreaRelease(link.device(), XksnArea::Database);
    co_return status;
}

// In security mode 3 the sensor leaves its flash to the host.
ScsTask<PalStatus> forgetSharedKeys(ScsTaskLink& link) {
    palTolerate(scsSharedSecretDelete(link.sensor(), ScsSecretSlot::PairingKey));
    palTolerate(scsSharedSecretDelete(link.sensor(), ScsSecretSlot::ResetKey));
    PAL_CO_TRY(co_await prepareToErase(link));
    co_return co_await xksnTaskFlashEraseChip(link);
}

// What a reset does once the sensor has answered it.
ScsTask<PalStatus> concludeReset(ScsTaskLink& link, PalStatus status) {
    SensorDevice& device = link.device();
    const bool erasesItself = device.securityMode == ScsSecurityMode::Mode5;
    if (status == KSR_STATUS_OWNERSHIP_EXHAUSTED && !erasesItself) {
        // A sensor without flash has no users to erase, and says so in place of the refusal.
        const PalStatus erased = co_await eraseUsersOnly(link);
        if (erased == KSR_STATUS_NO_FLASH) co_return erased;
        palTolerate(erased);
    }
    PAL_CO_TRY(status);

    xksnDbAreaForget(device);
    scsSslClose(device, erasesItself);
    if (erasesItself) co_return PAL_STATUS_SUCCESS;
    co_return co_await forgetSharedKeys(link);
}

class ResetOwnershipItem final : public OwnerChangeItem {
public:
    ResetOwnershipItem(ScsSensorPtr sensor, ByteView ownerKey, Completion<> done)
        : OwnerChangeItem(ScsWorkItemId::ResetOwnership, std::move(sensor), std::move(done)),
          ownerKey_(secretCopyOf(ownerKey)) {}

private:
    std::vector<Step> steps(const SensorDevice&) override {
        return {[](ScsSensor&, SensorDevice& device) -> std::optional<PalStatus> {
                    if (!device.version.get()) return palFail(PAL_STATUS_NULL_ARGUMENT);
                    if (!device.usesSecureChannel()) return palFail(KSR_STATUS_COMMAND_NOT_ALLOWED);
                    return PAL_STATUS_SUCCESS;
                },
                [this](ScsSensor& sensor, SensorDevice& device) { return awaitOwnershipPatch(sensor, device, 1); },
                [this](ScsSensor& sensor, SensorDevice& device) {
                    return awaitTask(sensor, device, [this](ScsTaskLink& link) { return fetchResetKey(link); });
                }};
    }

    // Which the sensor of security mode 5 does without.
    ScsTask<PalStatus> fetchResetKey(ScsTaskLink& link) {
        if (link.device().securityMode == ScsSecurityMode::Mode5) co_return PAL_STATUS_SUCCESS;
        PAL_CO_TRY_ASSIGN(resetKey_, co_await scsTaskGetSharedKey(link, kPairingKeySize, ScsSecretSlot::ResetKey,
                                                                  ScsKeySource::SensorThenRegistry));
        co_return PAL_STATUS_SUCCESS;
    }

    Result<Command> command(const SensorDevice&) override {
        return Command{scsBuildResetOwnership(ownerKey_, resetKey_), kScsTimeout, true};
    }

    std::optional<PalStatus> conclude(ScsSensor& sensor, SensorDevice& device,
                                      const Result<ScsReplyData>& reply) override {
        return awaitTask(sensor, device,
                         [status = reply.status()](ScsTaskLink& link) { return concludeReset(link, status); });
    }

    const SecretBytes ownerKey_;
    SecretBytes resetKey_;
};

WorkItemPtr queueOwnerChange(ScsSensor& sensor, WorkItemPtr change) {
    palWorkItemQueue(sensor.subsystem.queue, change);
    return change;
}

Result<uint32_t> readPreBootVersion(ScsSensor& sensor, SensorDevice& device) {
    if (!device.security.preBootImageVersion) {
        std::array<uint8_t, kFlashPageSize> header;
        PAL_TRY(xksnFlashReadHeader(sensor, header));
        device.security.preBootImageVersion = loadU32(header, kPreBootVersionAt);
    }
    return *device.security.preBootImageVersion;
}

}  // namespace

WorkItemPtr scsSensorTakeOwnership(ScsSensor& sensor, const ScsOwnerParams& params, Completion<> done) {
    return queueOwnerChange(sensor,
                            std::make_shared<TakeOwnershipItem>(sensor.shared_from_this(), params, std::move(done)));
}

WorkItemPtr scsSensorResetOwnership(ScsSensor& sensor, ByteView ownerKey, Completion<> done) {
    return queueOwnerChange(sensor,
                            std::make_shared<ResetOwnershipItem>(sensor.shared_from_this(), ownerKey, std::move(done)));
}

void scsSensorCallOffOwnerChange(ScsSensor& sensor, const WorkItem& change) {
    palWorkItemCancel(sensor.subsystem.queue, change.sequence(), PAL_STATUS_TIMEOUT);
    sensor.subsystem.queue.wake();
}

PalStatus scsSensorResetAfterOwnerChange(ScsSensor& sensor) {
    const auto send = [](SensorDevice& device) {
        return scsDeviceTransfer(device, scsBuildReset(0), [](const Result<ScsReplyData>&) {}).status();
    };
    return scsOnDevice(sensor, send, ScsWorkItemId::Reset);
}

Result<uint32_t> scsSensorGetOwnerKeySize(const ScsSensor& sensor) {
    PAL_TRY_ASSIGN(const ScsFirmwareVersion version, scsSensorGetFirmwareVersion(sensor));
    return (version.ownerKeyFlags & kLongOwnerKeyFlag) != 0 ? 256u : 128u;
}

Result<ScsSecurityInfo> scsSensorReadSecurityInfo(ScsSensor& sensor) {
    return scsOnDevice(sensor, [&](SensorDevice& device) -> Result<ScsSecurityInfo> {
        const bool owned = device.usesSecureChannel();
        return ScsSecurityInfo{.ownable = owned || device.securityMode == ScsSecurityMode::Mode2,
                               .owned = owned,
                               .channelEstablished = scsSslIsEstablished(device),
                               .preBootImageVersion = owned ? readPreBootVersion(sensor, device).valueOr(0) : 0};
    });
}

PalStatus scsSensorGetSecurityInfo(ScsSensor& sensor, Completion<ScsSecurityInfo> done) {
    PAL_TRY(scsSensorCheck(sensor));
    scsPost(sensor.subsystem, ScsWorkItemId::SensorGetSecurityInfo,
            [self = sensor.shared_from_this(), done = std::move(done)] { done(scsSensorReadSecurityInfo(*self)); });
    return PAL_STATUS_SUCCESS;
}

}  // namespace ksr
