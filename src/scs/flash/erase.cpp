#include "scs/flash/erase.h"

#include "scs/commands/secure_commands.h"
#include "scs/config/patches.h"
#include "scs/flash/db_area.h"
#include "scs/flash/raw_backup.h"

namespace ksr {
namespace {

// A block is written from its start, so its first page tells.
Result<bool> blockLooksErased(ScsSensor& sensor, uint32_t address) {
    SecretBytes page(kFlashPageSize);
    PAL_TRY(xksnFlashRead(sensor, address, page));
    return xksnIsPageErased(page);
}

// The firmware erases the first block around its own sector. The pre-boot image begins in that block too.
PalStatus eraseThroughFirmware(ScsSensor& sensor, const XksnFlashLayout& layout, uint32_t blockSize) {
    Bytes preBootStart(blockSize - layout.efiOffset);
    PAL_TRY(xksnFlashRead(sensor, layout.efiOffset, preBootStart));
    PAL_TRY(scsSensorRewritePmSector(sensor));
    return xksnFlashWriteImage(sensor, layout.efiOffset, preBootStart);
}

PalStatus eraseUsedBlocks(ScsSensor& sensor) {
    PAL_TRY_ASSIGN(const uint32_t size, xksnFlashGetSize(sensor));
    PAL_TRY_ASSIGN(const uint32_t blockSize, xksnFlashGetBlockSize(sensor));
    if (size == 0) return palFail(KSR_STATUS_NO_FLASH);
    // Which blocks hold the keys depends on the firmware, so nothing is erased before it is known.
    PAL_TRY_ASSIGN(const SensorDevicePtr device, scsDeviceAcquire(sensor));
    if (!device->version.get()) return palFail(PAL_STATUS_NULL_ARGUMENT);

    const bool byBlocks = device->isFirmware440Or460();
    for (uint32_t address = byBlocks ? blockSize : 0; address < size; address += blockSize) {
        PAL_TRY_ASSIGN(const bool erased, blockLooksErased(sensor, address));
        if (erased) continue;
        if (!byBlocks) return xksnFlashEraseChip(sensor);
        PAL_TRY(xksnFlashEraseBlock(sensor, address));
    }
    return byBlocks ? PAL_STATUS_SUCCESS : xksnFlashEraseBlock(sensor, kFlashLayoutB.partitionOffset);
}

}  // namespace

PalStatus scsSensorEraseFlash(ScsSensor& sensor) {
    const PalStatus status = eraseUsedBlocks(sensor);
    palTolerate(scsOnDevice(sensor, [](SensorDevice& device) {
        xksnDbAreaForget(device);
        return PAL_STATUS_SUCCESS;
    }));
    return status;
}

PalStatus scsSensorRewritePmSector(ScsSensor& sensor) {
    return scsOnDevice(sensor, [&](SensorDevice&) {
        PAL_TRY(scsSensorLoadOwnershipPatch(sensor, 0));
        const PalStatus erased = scsCommandRewritePmSector(sensor);
        return firstFailure(erased, scsSensorUnloadPatch(sensor));
    });
}

PalStatus xksnPartitionAreaErase(ScsSensor& sensor) {
    return scsOnDevice(sensor, [&](SensorDevice& device) {
        PAL_TRY(xksnFlashStateCreate(sensor));
        const XksnFlashPart part = device.flash.state->part;
        const XksnFlashLayout& layout = xksnFlashLayoutOf(device);
        if (part.size == 0) return palFail(KSR_STATUS_NO_FLASH);
        if (layout == kFlashLayoutB) return xksnFlashEraseBlock(sensor, layout.partitionOffset);
        if (part.sectorSize > layout.partitionSize) return eraseThroughFirmware(sensor, layout, part.blockSize);
        return xksnFlashEraseSector(sensor, layout.partitionOffset);
    });
}

PalStatus xksnPartitionAreaRewrite(ScsSensor& sensor, PalStatus (*erase)(ScsSensor&)) {
    return scsOnDevice(sensor, [&](SensorDevice& device) {
        PAL_TRY(scsSensorBackupFlashRaw(sensor, ScsBackupTarget::Registry));
        // The patches that are loaded meanwhile must not put their slots into a flash that has no table.
        XksnPartitionTable& table = *device.flash.state->table;
        table.inMemoryOnly = true;
        const XksnFlashLayout layout = table.layout();
        const SecretBytes image = secretCopyOf(table.image());

        PAL_TRY(erase(sensor));
        PAL_TRY(xksnFlashWriteImage(sensor, layout.partitionOffset, image));
        PAL_TRY(xksnFlashVerify(sensor, layout.partitionOffset, image));

        table = XksnPartitionTable(layout, image);
        palTolerate(scsSensorDeleteFlashRawBackup(sensor));
        return PAL_STATUS_SUCCESS;
    });
}

}  // namespace ksr
