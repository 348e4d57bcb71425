#include "scs/flash/raw_backup.h"

#include "scs/flash/partition.h"

namespace ksr {
namespace {

constexpr std::string_view kRawBackupValue = "RAW";
constexpr std::string_view kAfterTakeOwnerValue = "AfterTakeOwner";

Result<ByteView> usedPartOf(const XksnPartitionTable& table, const SensorDevice& device) {
    const std::optional<XksnPartitionEntry> last = table.xksnPartitionFindLastAppended();
    if (device.isFirmware(4, 40) || !last) return table.image();
    if (last->type == XksnEntryType::Free) return table.image().first(kFlashPageSize);
    PAL_TRY(table.dataOf(*last));
    return table.image().first(last->offset + last->size - table.layout().partitionOffset);
}

Result<XksnPartitionTable> tableFromBackup(const SensorDevice& device, SecretBytes backup) {
    const XksnFlashLayout& layout = device.isFirmware(4, 21) ? kFlashLayoutB : kFlashLayoutA;
    if (backup.size() > layout.partitionSize) return palFail(PAL_STATUS_INVALID_PARAMETER);
    XksnPartitionTable table(layout, std::move(backup));
    if (!table.isWellFormed() || !table.hasKind(layout)) return palFail(KSR_STATUS_PARTITION_CORRUPT);
    table.inMemoryOnly = true;
    return table;
}

PalStatus deleteBackup(const SensorDevice& device) {
    PAL_TRY_ASSIGN(const std::string key, scsDeviceIdentityKey(device));
    const PalStatus backup = palRegDeleteValue(key, kRawBackupValue);
    return firstFailure(backup, palRegDeleteValue(key, kAfterTakeOwnerValue));
}

}  // namespace

PalStatus scsSensorBackupFlashRaw(ScsSensor& sensor, ScsBackupTarget target) {
    return scsRunInPlace(sensor, [&](ScsTaskLink& link) { return scsTaskBackupFlashRaw(link, target); });
}

ScsTask<PalStatus> scsTaskBackupFlashRaw(ScsTaskLink& link, ScsBackupTarget target) {
    SensorDevice& device = link.device();
    PAL_CO_TRY_ASSIGN(const std::string key, scsDeviceIdentityKey(device));
    if (!xksnDeviceAreaIsOpen(device, XksnArea::Partition)) co_return palFail(KSR_STATUS_AREA_NOT_OPEN);
    PAL_CO_TRY_ASSIGN(const ByteView image, usedPartOf(*device.flash.state->table, device));
    if (target != ScsBackupTarget::Flash) PAL_CO_TRY(palRegWriteBinary(key, kRawBackupValue, image));
    if (target == ScsBackupTarget::Registry) co_return PAL_STATUS_SUCCESS;

    const SecretBytes written = secretCopyOf(image);  // the patch that reads it back may add its slot to the table
    PAL_CO_TRY(co_await xksnTaskPartitionTableWrite(link, written));
    co_return co_await xksnTaskFlashVerify(link, xksnFlashLayoutOf(device).partitionOffset, written);
}

Result<bool> scsSensorRestoreFlashRaw(ScsSensor& sensor) {
    return scsRunInPlace(sensor, [](ScsTaskLink& link) { return scsTaskRestoreFlashRaw(link); });
}

ScsTask<Result<bool>> scsTaskRestoreFlashRaw(ScsTaskLink& link) {
    SensorDevice& device = link.device();
    PAL_CO_TRY_ASSIGN(const std::string key, scsDeviceIdentityKey(device));
    SecretBytes backup = palRegReadBinary(key, kRawBackupValue);
    if (backup.empty()) {
        PAL_CO_TRY(co_await xksnTaskAreaOpen(link, XksnArea::Partition));
        co_return false;
    }
    PAL_CO_TRY_ASSIGN(XksnPartitionTable table, tableFromBackup(device, std::move(backup)));
    PAL_CO_TRY(co_await xksnTaskAreaOpen(link, XksnArea::Partition, XksnTableSource::New));
    device.flash.state->table = std::move(table);
    co_return true;
}

PalStatus scsSensorDeleteFlashRawBackup(ScsSensor& sensor) {
    PAL_TRY_ASSIGN(const SensorDevicePtr device, scsDeviceAcquire(sensor));
    return deleteBackup(*device);
}

// It sends nothing: a task only for the callers that are tasks.
ScsTask<PalStatus> scsTaskDeleteFlashRawBackup(ScsTaskLink& link) { co_return deleteBackup(link.device()); }

PalStatus scsDeviceMarkAfterTakeOwner(const SensorDevice& device) {
    PAL_TRY_ASSIGN(const std::string key, scsDeviceIdentityKey(device));
    return palRegWriteBinary(key, kAfterTakeOwnerValue, Bytes{1});
}

Result<bool> scsDeviceIsAfterTakeOwner(const SensorDevice& device) {
    PAL_TRY_ASSIGN(const std::string key, scsDeviceIdentityKey(device));
    return sameBytes(palRegReadBinary(key, kAfterTakeOwnerValue), Bytes{1});
}

}  // namespace ksr
