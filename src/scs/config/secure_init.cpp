#include "scs/config/secure_init.h"

#include "scs/flash/erase.h"
#include "scs/flash/partition.h"
#include "scs/flash/raw_backup.h"
#include "scs/security/certificate.h"
#include "scs/security/channel.h"
#include "scs/security/protected_data.h"
#include "scs/security/secrets.h"

namespace ksr {
namespace {

constexpr size_t kDatabaseKeySize = 32;

InitOutcome nextOrInsecure(PalStatus status) { return nextOr(InitOutcome::SecurityFailed, status); }

bool hasCertificate(const SensorDevice& device) { return device.securityMode == ScsSecurityMode::Mode5; }

ScsTask<PalStatus> storePlainEntry(ScsTaskLink& link, ScsSecretSlot slot, ByteView data) {
    co_return co_await scsTaskSharedSecretStore(link, slot, ScsSecretStorage::Sensor, ScsSecretProtection::Plain, data);
}

ScsTask<PalStatus> storeCertificate(ScsTaskLink& link) {
    const Result<ScsCertificate> answer = co_await scsTaskGetCertificate(link);
    if (answer.status() == KSR_STATUS_COMMAND_NOT_ALLOWED) co_return PAL_STATUS_SUCCESS;  // left to the application
    PAL_CO_TRY(answer);
    PAL_CO_TRY(co_await storePlainEntry(link, ScsSecretSlot::SensorCertificate, answer->certificate));
    co_return co_await storePlainEntry(link, ScsSecretSlot::CertificateSignature, answer->signature);
}

ScsTask<PalStatus> completeNewTable(ScsTaskLink& link) {
    if (hasCertificate(link.device())) {
        PAL_CO_TRY_ASSIGN(const SecretBytes wrapped, co_await xksnTaskWrapRandomSecret(link, kDatabaseKeySize));
        PAL_CO_TRY(co_await xksnTaskPartitionWrite(link, XksnEntryType::DatabaseKey, wrapped));
    }
    co_return statusOf(co_await xksnTaskPartitionDigest(link, true));
}

// The flash keeps what the last owner left until it is erased here; the table in memory is the new owner's.
ScsTask<InitOutcome> takeUpNewOwner(ScsTaskLink& link) {
    const PalStatus erased = co_await scsTaskEraseFlash(link);
    if (erased != PAL_STATUS_SUCCESS) co_return InitOutcome::SecurityFailed;
    const PalStatus completed = co_await completeNewTable(link);
    co_return nextOrFailed(completed);
}

ScsTask<PalStatus> writeBackPartition(ScsTaskLink& link) {
    // An earlier attempt may have been cut short, while it wrote or while it erased.
    const XksnFlashLayout& layout = xksnFlashLayoutOf(link.device());
    const Bytes blank(layout.partitionSize, kErasedFlashByte);
    PAL_CO_TRY_ASSIGN(const bool erased, co_await xksnTaskFlashHolds(link, layout.partitionOffset, blank));
    if (!erased) PAL_CO_TRY(co_await xksnTaskPartitionAreaErase(link));
    co_return co_await scsTaskBackupFlashRaw(link, ScsBackupTarget::Flash);
}

// The copy holds the only keys until the flash has them. While it stays, the next run erases the flash again, so the
// sensor must not be put to use; a run given up on the way leaves it too.
ScsTask<InitOutcome> writeBackAndReopen(ScsTaskLink& link, bool afterTakeOwner) {
    const PalStatus written = co_await writeBackPartition(link);
    if (written != PAL_STATUS_SUCCESS) co_return InitOutcome::Failed;
    const PalStatus deleted = co_await scsTaskDeleteFlashRawBackup(link);
    if (deleted != PAL_STATUS_SUCCESS && afterTakeOwner) co_return InitOutcome::Failed;

    xksnAreaRelease(link.device(), XksnArea::Partition);
    co_return nextOrFailed(statusOf(co_await xksnTaskAreaOpen(link, XksnArea::Partition)));
}

}  // namespace

InitOutcome scsDeviceInitOpenPartition(const InitContext& init) {
    const Result<bool> marked = scsDeviceIsAfterTakeOwner(init.device);
    if (!marked.ok() || init.device.flash.size == 0) return InitOutcome::Failed;

    // A run that failed has left it open. Once the task is out, it is the task's open.
    if (!init.run.task) xksnAreaRelease(init.device, XksnArea::Partition);
    const std::optional<Result<bool>> asked =
        scsDeviceInitRunTask<Result<bool>>(init, [](ScsTaskLink& link) { return scsTaskRestoreFlashRaw(link); });
    if (!asked) return InitOutcome::Wait;
    const Result<bool>& restored = *asked;
    if (!restored.ok()) return nextOrInsecure(restored.status());
    init.run.backupRestored = *restored;
    // Without a copy the mark is a leftover, and erasing the flash would destroy the only keys there are.
    init.run.afterTakeOwner = *marked && *restored;
    if (*marked && !*restored) palTolerate(scsSensorDeleteFlashRawBackup(init.sensor));
    return InitOutcome::Next;
}

InitOutcome scsDeviceInitCheckPartition(const InitContext& init) {
    if (init.run.afterTakeOwner) {
        if (!hasCertificate(init.device)) return InitOutcome::Next;
        const std::optional<PalStatus> stored =
            scsDeviceInitRunTask<PalStatus>(init, [](ScsTaskLink& link) { return storeCertificate(link); });
        return stored ? nextOrInsecure(*stored) : InitOutcome::Wait;
    }
    const Result<bool> mismatch = xksnPartitionDigestCheck(init.sensor);
    if (!mismatch.valueOr(false)) return nextOrInsecure(mismatch.status());
    xksnAreaRelease(init.device, XksnArea::Partition);
    return nextOrInsecure(KSR_STATUS_PARTITION_CORRUPT);
}

InitOutcome scsDeviceInitSecureChannel(const InitContext& init) {
    if (scsSubsystemHasOption(init.device.subsystem, ScsOption::NoSecureChannel)) return InitOutcome::SecurityFailed;
    const std::optional<PalStatus> established =
        scsSslEstablishWith(init.sensor, init.device, scsDeviceInitAsker(init));
    return established ? nextOrInsecure(*established) : InitOutcome::Wait;
}

InitOutcome scsDeviceInitNewOwner(const InitContext& init) {
    if (!init.run.afterTakeOwner) return InitOutcome::Next;
    const std::optional<InitOutcome> taken =
        scsDeviceInitRunTask<InitOutcome>(init, [](ScsTaskLink& link) { return takeUpNewOwner(link); });
    return taken.value_or(InitOutcome::Wait);
}

InitOutcome scsDeviceInitWriteBackPartition(const InitContext& init) {
    if (!init.run.backupRestored) return InitOutcome::Next;
    const bool afterTakeOwner = init.run.afterTakeOwner;
    const std::optional<InitOutcome> written = scsDeviceInitRunTask<InitOutcome>(
        init, [afterTakeOwner](ScsTaskLink& link) { return writeBackAndReopen(link, afterTakeOwner); });
    return written.value_or(InitOutcome::Wait);
}

}  // namespace ksr
