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

PalStatus storePlainEntry(ScsSensor& sensor, ScsSecretSlot slot, ByteView data) {
    return scsSharedSecretStore(sensor, slot, ScsSecretStorage::Sensor, ScsSecretProtection::Plain, data);
}

PalStatus storeCertificate(ScsSensor& sensor) {
    const Result<ScsCertificate> answer = scsSensorGetCertificate(sensor);
    if (answer.status() == KSR_STATUS_COMMAND_NOT_ALLOWED) return PAL_STATUS_SUCCESS;  // left to the application
    PAL_TRY(answer);
    PAL_TRY(storePlainEntry(sensor, ScsSecretSlot::SensorCertificate, answer->certificate));
    return storePlainEntry(sensor, ScsSecretSlot::CertificateSignature, answer->signature);
}

PalStatus completeNewTable(const InitContext& init) {
    if (hasCertificate(init.device)) {
        PAL_TRY_ASSIGN(const SecretBytes wrapped, xksnWrapRandomSecret(init.sensor, kDatabaseKeySize));
        PAL_TRY(xksnPartitionWrite(init.sensor, XksnEntryType::DatabaseKey, wrapped));
    }
    return xksnPartitionDigest(init.sensor, true).status();
}

PalStatus writeBackPartition(ScsSensor& sensor, const SensorDevice& device) {
    // An earlier attempt may have been cut short, while it wrote or while it erased.
    const XksnFlashLayout& layout = xksnFlashLayoutOf(device);
    const Bytes blank(layout.partitionSize, kErasedFlashByte);
    PAL_TRY_ASSIGN(const bool erased, xksnFlashHolds(sensor, layout.partitionOffset, blank));
    if (!erased) PAL_TRY(xksnPartitionAreaErase(sensor));
    return scsSensorBackupFlashRaw(sensor, ScsBackupTarget::Flash);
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
        return hasCertificate(init.device) ? nextOrInsecure(storeCertificate(init.sensor)) : InitOutcome::Next;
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
    if (scsSensorEraseFlash(init.sensor) != PAL_STATUS_SUCCESS) return InitOutcome::SecurityFailed;
    return nextOrFailed(completeNewTable(init));
}

InitOutcome scsDeviceInitWriteBackPartition(const InitContext& init) {
    if (!init.run.backupRestored) return InitOutcome::Next;
    // The copy holds the only keys until the flash has them. While it stays, the next run erases the flash again, so
    // the sensor must not be put to use.
    if (writeBackPartition(init.sensor, init.device) != PAL_STATUS_SUCCESS) return InitOutcome::Failed;
    const PalStatus deleted = scsSensorDeleteFlashRawBackup(init.sensor);
    if (deleted != PAL_STATUS_SUCCESS && init.run.afterTakeOwner) return InitOutcome::Failed;

    xksnAreaRelease(init.device, XksnArea::Partition);
    return nextOrFailed(xksnAreaOpen(init.sensor, XksnArea::Partition).status());
}

}  // namespace ksr
