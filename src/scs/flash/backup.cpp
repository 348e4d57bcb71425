#include "scs/flash/backup.h"

#include "scs/flash/db_area.h"
#include "scs/flash/erase.h"
#include "scs/security/channel.h"

namespace ksr {
namespace {

uint32_t partitionSizeInBackup(const SensorDevice& device) {
    return device.usesSecureChannel() ? xksnFlashLayoutOf(device).partitionSize : 0;
}

// The digest of a table that agrees with its own digest entry.
std::optional<SecretBytes> intactDigest(const XksnPartitionTable& table) {
    const Result<SecretBytes> computed = table.digest(false);
    if (!computed.ok()) return std::nullopt;
    const Result<ByteView> stored = table.dataOf(table.xksnPartitionFind(XksnEntryType::Digest).value());
    return stored.ok() && sameSecret(*computed, *stored) ? std::optional(*computed) : std::nullopt;
}

// An intact table holds the only keys that the sensor answers to, so no other owner's may take its place.
Result<bool> replacesTable(const XksnPartitionTable& offered, const XksnPartitionTable& present) {
    const bool certified = present.layout() == kFlashLayoutA;
    const std::optional<SecretBytes> ours = intactDigest(present);
    const std::optional<SecretBytes> theirs = intactDigest(offered);
    if (!offered.hasKind(present.layout()) || (ours && ours != theirs) || (certified && !theirs)) {
        return palFail(KSR_STATUS_FOREIGN_BACKUP);
    }
    // Behind the digest, layout A has only patch slots, and the sensor's are the newer.
    return certified ? !ours : !sameBytes(offered.image(), present.image());
}

Result<XksnBackupParts> partsOfBackup(ScsSensor& sensor, ByteView image) {
    return scsOnDevice(sensor, [&](SensorDevice& device) -> Result<XksnBackupParts> {
        if (XksnPartitionTable::beginsWithMagic(image)) {
            if (!device.usesSecureChannel()) return palFail(KSR_STATUS_FOREIGN_BACKUP);
            const XksnFlashState& state = device.flash.state.value();
            return xksnBackupParse(image, state.table.value(), state.part);
        }
        PAL_TRY_ASSIGN(const XksnAreaRecord area, xksnDbAreaLocate(sensor));
        if (image.size() != area.size) return palFail(PAL_STATUS_INVALID_PARAMETER);
        return XksnBackupParts{.area = area, .database = image};
    });
}

// The device's copy of the pairing key came from the table that goes.
void swapTable(SensorDevice& device, XksnPartitionTable& other) {
    std::swap(device.flash.state.value().table.value(), other);
    device.security.pairingKey.set({});
}

PalStatus replaceTable(ScsSensor& sensor, SensorDevice& device, XksnPartitionTable table) {
    // With a damaged table there may be no channel. That the image's keys bring it up proves them the sensor's.
    table.inMemoryOnly = true;
    swapTable(device, table);
    if (const PalStatus status = scsSslEstablish(sensor); status != PAL_STATUS_SUCCESS) {
        swapTable(device, table);
        return palFail(status);
    }
    return xksnPartitionAreaRewrite(sensor, xksnTaskPartitionAreaErase);
}

// For an image with a partition area. Without a `replacement`, that agrees with the table in memory.
PalStatus restoreTable(ScsSensor& sensor, std::optional<XksnPartitionTable> replacement) {
    return scsOnDevice(sensor, [&](SensorDevice& device) {
        if (replacement) return replaceTable(sensor, device, *std::move(replacement));

        // In layout B an erase of the flash takes the table with it, and leaves only that copy.
        const XksnPartitionTable present = device.flash.state.value().table.value();
        if (present.layout() != kFlashLayoutB) return PAL_STATUS_SUCCESS;
        PAL_TRY_ASSIGN(const bool stored, xksnFlashHolds(sensor, kFlashLayoutB.partitionOffset, present.image()));
        return stored ? PAL_STATUS_SUCCESS : replaceTable(sensor, device, present);
    });
}

PalStatus restoreBlock(ScsSensor& sensor, uint32_t address, ByteView block, bool verify) {
    PAL_TRY_ASSIGN(const bool unchanged, xksnFlashHolds(sensor, address, block));
    if (unchanged) return PAL_STATUS_SUCCESS;
    PAL_TRY(scsOnDevice(sensor, [&](SensorDevice& device) {
        xksnDbAreaForget(device);
        return xksnFlashEraseBlock(sensor, address);
    }));
    PAL_TRY(xksnFlashWriteImage(sensor, address, block));
    return verify ? xksnFlashVerify(sensor, address, block) : PAL_STATUS_SUCCESS;
}

// Runs `body` with the partition area open, whatever that holds, if the sensor has one.
template <class Body>
PalStatus withAnyTable(ScsSensor& sensor, Body body) {
    PAL_TRY_ASSIGN(const SensorDevicePtr device, scsDeviceAcquire(sensor));
    if (!device->usesSecureChannel()) return body();
    PAL_TRY(xksnAreaOpen(sensor, XksnArea::Partition, XksnTableSource::FlashUnchecked));
    const PalStatus status = palGuarded(body);
    return firstFailure(status, xksnAreaCloseOn(*device, XksnArea::Partition));
}

}  // namespace

Result<XksnBackupParts> xksnBackupParse(ByteView image, const XksnPartitionTable& present, const XksnFlashPart& part) {
    const XksnFlashLayout& layout = present.layout();
    const XksnFlashLayout& otherLayout = layout == kFlashLayoutA ? kFlashLayoutB : kFlashLayoutA;
    const ByteView head = image.first(std::min<size_t>(image.size(), layout.partitionSize));
    XksnPartitionTable offered(layout, secretCopyOf(head));
    if (offered.hasKind(otherLayout)) return palFail(KSR_STATUS_FOREIGN_BACKUP);

    // An image of the wrong length is refused as such, before anything in it is weighed, whoever's it is. The
    // sensor's own table says how long it must be; a table that has lost that entry leaves it to the image's.
    const Result<XksnAreaRecord> presentArea = xksnAreaOfEntry(present, XksnEntryType::DatabaseArea, part);
    const bool wrongLength = presentArea.ok() && image.size() != uint64_t{layout.partitionSize} + presentArea->size;
    if (head.size() < layout.partitionSize || wrongLength) return palFail(PAL_STATUS_INVALID_PARAMETER);

    PAL_TRY_ASSIGN(const bool replaces, replacesTable(offered, present));
    XksnBackupParts parts{.database = image.subspan(head.size())};
    PAL_TRY_ASSIGN(parts.area, xksnAreaOfEntry(replaces ? offered : present, XksnEntryType::DatabaseArea, part));
    if (parts.database.size() != parts.area.size) return palFail(PAL_STATUS_INVALID_PARAMETER);
    if (replaces) parts.table = std::move(offered);
    return parts;
}

Result<uint32_t> xksnAreasBackupSize(ScsSensor& sensor) {
    return scsOnDevice(sensor, [&](SensorDevice& device) -> Result<uint32_t> {
        PAL_TRY_ASSIGN(const XksnAreaRecord area, xksnDbAreaLocate(sensor));
        return partitionSizeInBackup(device) + area.size;
    });
}

Result<Bytes> xksnAreasBackup(ScsSensor& sensor, uint32_t length) {
    return scsOnDevice(sensor, [&](SensorDevice& device) -> Result<Bytes> {
        PAL_TRY_ASSIGN(const XksnAreaRecord area, xksnDbAreaLocate(sensor));
        const uint32_t partitionSize = partitionSizeInBackup(device);
        if (length != partitionSize + area.size) return palFail(PAL_STATUS_INVALID_PARAMETER);

        Bytes image(length);
        const ByteSpan partition = mutableSlice(image, 0, partitionSize);
        if (!partition.empty()) PAL_TRY(xksnFlashRead(sensor, xksnFlashLayoutOf(device).partitionOffset, partition));
        PAL_TRY(xksnFlashRead(sensor, area.offset, mutableSlice(image, partitionSize, area.size)));
        return image;
    });
}

PalStatus xksnAreasCheckImage(ScsSensor& sensor, ByteView image) {
    return withAnyTable(sensor, [&] { return partsOfBackup(sensor, image).status(); });
}

PalStatus xksnAreasRestore(ScsSensor& sensor, ByteView image, bool verify) {
    return withAnyTable(sensor, [&] {
        PAL_TRY_ASSIGN(XksnBackupParts parts, partsOfBackup(sensor, image));
        PAL_TRY_ASSIGN(const uint32_t blockSize, xksnFlashGetBlockSize(sensor));
        if (XksnPartitionTable::beginsWithMagic(image)) PAL_TRY(restoreTable(sensor, std::move(parts.table)));
        for (uint32_t offset = 0; offset < parts.area.size; offset += blockSize) {
            PAL_TRY(restoreBlock(sensor, parts.area.offset + offset, slice(parts.database, offset, blockSize), verify));
        }
        return PAL_STATUS_SUCCESS;
    });
}

}  // namespace ksr
