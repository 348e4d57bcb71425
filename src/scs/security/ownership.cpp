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

// Stores the private half, and gives the modulus as the sensor wants it.
Result<Bytes> makeHostKey(ScsSensor& sensor) {
    PAL_TRY_ASSIGN(const RsaKeyPair pair, palCryptoRsaKeyPairGenerate(8 * kRsa2048Size, RsaUsage::Signature));
    PAL_TRY_ASSIGN(SecretBytes blob, palCryptoRsaPrivateKeyBlobGet(pair.privateKey));
    blob.resize(kHostPrivateKeySize);
    PAL_TRY(scsSharedSecretStore(sensor, ScsSecretSlot::HostPrivateKey, ScsSecretStorage::Sensor,
                                 ScsSecretProtection::Sealed, blob));
    return reversedCopyOf(pair.publicKey.modulus);
}

// A change of owner, in three parts: what it sends in place before the command that makes the change, that command,
// whose reply the item waits for in its run state, and what it does in place with the reply. Whatever ends it, it ends
// at one place, which puts the pipes' time-outs back and lets go of what the change had set up.
class OwnerChangeItem : public WorkItem {
public:
    OwnerChangeItem(ScsWorkItemId id, ScsSensorPtr sensor, Completion<> done)
        : WorkItem(id), sensor_(std::move(sensor)), done_(std::move(done)) {}

    void run() final {
        const Result<SensorDevicePtr> device = scsDeviceAcquire(*sensor_);
        // Of a device that has gone, the failed transfer tells best why.
        if (!device.ok()) return end(reply_ && !reply_->ok() ? reply_->status() : device.status());
        SensorDevice& held = **device;
        if (!sequence_) return begin(held);
        if (!reply_) {
            if (!cancelCode() && !palWorkItemTimerExpired(*this)) return setRunState(WorkItemRunState::Waiting);
            scsDeviceCancelTransfer(held, *sequence_);
            reply_ = palFail(PAL_STATUS_TIMEOUT);
        }
        end(conclude(*sensor_, held, *std::exchange(reply_, std::nullopt)));
    }

protected:
    struct Command {
        Result<ScsCommandRequest> request;
        Millis timeout = kScsTimeout;
        bool longPipeTimeouts = false;  // for a sensor that erases its flash before it answers
    };
    // These run on the pumping thread, with the device held.
    virtual Result<Command> prepare(ScsSensor& sensor, SensorDevice& device) = 0;
    virtual PalStatus conclude(ScsSensor& sensor, SensorDevice& device, Result<ScsReplyData> reply) = 0;
    // Also after the device has gone, while its object lives.
    virtual void release(SensorDevice&) {}

private:
    void begin(SensorDevice& device) {
        device_ = device.weak_from_this();
        Result<Command> command = prepare(*sensor_, device);
        if (!command.ok()) return end(command.status());
        if (!command->request.ok()) return end(command->request.status());
        if (command->longPipeTimeouts) {
            if (const PalStatus lengthened = lengthenPipeTimeouts(device); lengthened != PAL_STATUS_SUCCESS) {
                return end(lengthened);
            }
        }
        // A completion for a device that was closed still ends the change: it will not be answered.
        const auto self = std::static_pointer_cast<OwnerChangeItem>(shared_from_this());
        const Result<ScsSequence> sent =
            scsDeviceTransfer(device, *std::move(command->request), [self](Result<ScsReplyData> reply) {
                if (self->finished() || self->reply_) return;
                self->reply_ = std::move(reply);
                self->setRunState(WorkItemRunState::RunAgain);
                self->sensor_->subsystem.queue.wake();
            });
        if (!sent.ok()) return end(sent.status());
        sequence_ = *sent;
        palWorkItemTimerSet(*this, command->timeout);
        setRunState(WorkItemRunState::Waiting);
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
        if (const SensorDevicePtr device = device_.lock()) {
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
    std::optional<PipeTimeouts> usualPipeTimeouts_;  // once they were lengthened
    std::optional<ScsSequence> sequence_;            // once the command is on its way
    std::optional<Result<ScsReplyData>> reply_;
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
    Result<Command> prepare(ScsSensor& sensor, SensorDevice& device) override {
        PAL_TRY_ASSIGN(const ScsFirmwareVersion version, scsSensorGetFirmwareVersion(sensor));
        PAL_TRY_ASSIGN(const ScsOwnershipInfo ownerships, scsSensorGetOwnershipInfo(sensor));
        if (ownerships.info == 0) return palFail(KSR_STATUS_OWNERSHIP_EXHAUSTED);

        const XksnFlashLayout& layout = version.major >= 4 && version.minor >= 40 ? kFlashLayoutA : kFlashLayoutB;
        PAL_TRY(xksnAreaInit(sensor, XksnArea::Partition, layout.kind));
        partitionInitialised_ = true;
        if (!device.isFirmware440Or460()) {
            PAL_TRY(scsSensorLoadOwnershipPatch(sensor, 0));
            return Command{scsBuildTakeOwnership(ownerKey_), kTakeOwnershipTimeout};
        }

        ScsOwnershipExParams params{.parameterA = parameters_[0],
                                    .parameterB = parameters_[1],
                                    .parameterC = parameters_[2],
                                    .parameterD = parameters_[3],
                                    .modulus = modulus_};
        PAL_TRY_ASSIGN(params.flashSize, xksnFlashGetSize(sensor));
        PAL_TRY_ASSIGN(params.eraseBlockSize, xksnFlashGetBlockSize(sensor));
        if (modulus_.empty() && (device.version.get()->ownerKeyFlags & kWantsHostKeyFlag) != 0) {
            PAL_TRY_ASSIGN(modulus_, makeHostKey(sensor));
            params.modulus = modulus_;
        }
        PAL_TRY(scsSensorLoadOwnershipPatchEx(sensor));
        PAL_TRY(scsSensorLoadOwnershipPatch(sensor, 0));
        return Command{scsBuildTakeOwnershipEx(params), kTakeOwnershipTimeout, true};
    }

    PalStatus conclude(ScsSensor& sensor, SensorDevice& device, Result<ScsReplyData> reply) override {
        PAL_TRY(reply);
        if (device.isFirmware440Or460()) {
            PAL_TRY_ASSIGN(const SecretBytes record, scsParseTakeOwnershipEx(*reply));
            PAL_TRY(scsSensorStoreOwnerKeysEx(sensor, record));
        } else {
            PAL_TRY_ASSIGN(const ScsOwnerKeys keys, scsParseTakeOwnership(*reply));
            PAL_TRY(scsSensorStoreOwnerKeys(sensor, keys.keyA, keys.keyB));
        }
        PAL_TRY(scsSensorBackupFlashRaw(sensor, ScsBackupTarget::Registry));
        return scsDeviceMarkAfterTakeOwner(device);
    }

    // Which wipes the new table, and the keys in it.
    void release(SensorDevice& device) override {
        if (std::exchange(partitionInitialised_, false)) xksnAreaRelease(device, XksnArea::Partition);
    }

    const SecretBytes ownerKey_;
    const std::array<Bytes, 4> parameters_;  // A to D
    Bytes modulus_;
    bool partitionInitialised_ = false;
};

PalStatus prepareToErase(ScsSensor& sensor, const SensorDevice& device) {
    PAL_TRY(scsSensorUnloadPatch(sensor));
    return device.flash.size == 0 ? palFail(KSR_STATUS_NO_FLASH) : PAL_STATUS_SUCCESS;
}

// A sensor on its last owner keeps that owner, but not the users.
PalStatus eraseUsersOnly(ScsSensor& sensor, SensorDevice& device) {
    PAL_TRY(prepareToErase(sensor, device));
    PAL_TRY(xksnAreaOpen(sensor, XksnArea::Database));
    const PalStatus status = xksnDbAreaErase(sensor);
    xksnDbAreaForget(device);
    xksnAreaRelease(device, XksnArea::Database);
    return status;
}

// In security mode 3 the sensor leaves its flash to the host.
PalStatus forgetSharedKeys(ScsSensor& sensor, const SensorDevice& device) {
    palTolerate(scsSharedSecretDelete(sensor, ScsSecretSlot::PairingKey));
    palTolerate(scsSharedSecretDelete(sensor, ScsSecretSlot::ResetKey));
    PAL_TRY(prepareToErase(sensor, device));
    return xksnFlashEraseChip(sensor);
}

class ResetOwnershipItem final : public OwnerChangeItem {
public:
    ResetOwnershipItem(ScsSensorPtr sensor, ByteView ownerKey, Completion<> done)
        : OwnerChangeItem(ScsWorkItemId::ResetOwnership, std::move(sensor), std::move(done)),
          ownerKey_(secretCopyOf(ownerKey)) {}

private:
    Result<Command> prepare(ScsSensor& sensor, SensorDevice& device) override {
        if (!device.version.get()) return palFail(PAL_STATUS_NULL_ARGUMENT);
        if (!device.usesSecureChannel()) return palFail(KSR_STATUS_COMMAND_NOT_ALLOWED);
        PAL_TRY(scsSensorLoadOwnershipPatch(sensor, 1));
        SecretBytes resetKey;
        if (device.securityMode != ScsSecurityMode::Mode5) {
            PAL_TRY_ASSIGN(resetKey, scsSensorGetSharedKey(sensor, kPairingKeySize, ScsSecretSlot::ResetKey,
                                                           ScsKeySource::SensorThenRegistry));
        }
        return Command{scsBuildResetOwnership(ownerKey_, resetKey), kScsTimeout, true};
    }

    PalStatus conclude(ScsSensor& sensor, SensorDevice& device, Result<ScsReplyData> reply) override {
        const bool erasesItself = device.securityMode == ScsSecurityMode::Mode5;
        const PalStatus status = reply.status();
        if (status == KSR_STATUS_OWNERSHIP_EXHAUSTED && !erasesItself) {
            // A sensor without flash has no users to erase, and says so in place of the refusal.
            const PalStatus erased = eraseUsersOnly(sensor, device);
            if (erased == KSR_STATUS_NO_FLASH) return erased;
            palTolerate(erased);
        }
        PAL_TRY(status);

        xksnDbAreaForget(device);
        scsSslClose(device, erasesItself);
        return erasesItself ? PAL_STATUS_SUCCESS : forgetSharedKeys(sensor, device);
    }

    const SecretBytes ownerKey_;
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

Result<ScsOwnershipInfo> scsSensorGetOwnershipInfo(ScsSensor& sensor) {
    return scsOnDevice(sensor, [&](SensorDevice&) -> Result<ScsOwnershipInfo> {
        PAL_TRY(scsSensorLoadOwnershipPatch(sensor, 1));
        return scsCommandGetOwnershipInfo(sensor);
    });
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
