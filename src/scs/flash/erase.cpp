#include "scs/flash/erase.h"

#include "scs/commands/secure_commands.h"
#include "scs/config/patches.h"
#include "scs/flash/db_area.h"
#include "scs/flash/raw_backup.h"

namespace ksr {
namespace {

// A block is written from its start, so its first page tells.
ScsTask<Result<bool>> blockLooksErased(ScsTaskLink& link, uint32_t address) {
    PAL_CO_TRY_ASSIGN(const Bytes page, co_await xksnTaskFlashRead(link, address, kFlashPageSize));
    co_return xksnIsPageErased(page);
}

// The firmware erases the first block around its own sector. The pre-boot image begins in that block too.
ScsTask<PalStatus> eraseThroughFirmware(ScsTaskLink& link, const XksnFlashLayout& layout, uint32_t blockSize) {
    PAL_CO_TRY_ASSIGN(const Bytes preBootStart,
                      co_await xksnTaskFlashRead(link, layout.efiOffset, blockSize - layout.efiOffset));
    PAL_CO_TRY(co_await scsTaskRewritePmSector(link));
    co_return co_await xksnTaskFlashWriteImage(link, layout.efiOffset, preBootStart);
}

struct EraseOfFlash {
    uint32_t size;
    uint32_t blockSize;
    bool byBlocks;  // else the chip goes whole, once a block is found in use
};

ScsTask<Result<EraseOfFlash>> planEraseOfFlash(ScsTaskLink& link) {
    PAL_CO_TRY_ASSIGN(const uint32_t size, co_await xksnTaskFlashGetSize(link));
    PAL_CO_TRY_ASSIGN(const uint32_t blockSize, co_await xksnTaskFlashGetBlockSize(link));
    if (size == 0) co_return palFail(KSR_STATUS_NO_FLASH);
    // Which blocks hold the keys depends on the firmware, so nothing is erased before it is known.
    if (!link.device().version.get()) co_return palFail(PAL_STATUS_NULL_ARGUMENT);
    co_return EraseOfFlash{size, blockSize, link.device().isFirmware440Or460()};
}

enum class BlockErased { NotInUse, Erased, WithTheChip };

ScsTask<Result<BlockErased>> eraseBlockInUse(ScsTaskLink& link, const EraseOfFlash& plan, uint32_t address) {
    PAL_CO_TRY_ASSIGN(const bool erased, co_await blockLooksErased(link, address));
    if (erased) co_return BlockErased::NotInUse;
    if (!plan.byBlocks) {
        PAL_CO_TRY(co_await xksnTaskFlashEraseChip(link));
        co_return BlockErased::WithTheChip;
    }
    PAL_CO_TRY(co_await xksnTaskFlashEraseBlock(link, address));
    co_return BlockErased::Erased;
}

uint32_t firstBlockToErase(const EraseOfFlash& plan) { return plan.byBlocks ? plan.blockSize : 0; }

// Without a chip erase, that of layout B's table block.
ScsTask<PalStatus> finishEraseOfFlash(ScsTaskLink& link, const EraseOfFlash& plan) {
    if (plan.byBlocks) co_return PAL_STATUS_SUCCESS;
    co_return co_await xksnTaskFlashEraseBlock(link, kFlashLayoutB.partitionOffset);
}

ScsTask<PalStatus> eraseUsedBlocks(ScsTaskLink& link) {
    PAL_CO_TRY_ASSIGN(const EraseOfFlash plan, co_await planEraseOfFlash(link));
    for (uint32_t address = firstBlockToErase(plan); address < plan.size; address += plan.blockSize) {
        PAL_CO_TRY_ASSIGN(const BlockErased erased, co_await eraseBlockInUse(link, plan, address));
        if (erased == BlockErased::WithTheChip) co_return PAL_STATUS_SUCCESS;
    }
    co_return co_await finishEraseOfFlash(link, plan);
}

// The same a block at a time, so that other work gets its turn.
PalStatus eraseUsedBlocks(ScsSensor& sensor) {
    PAL_TRY_ASSIGN(const EraseOfFlash plan,
                   scsRunInPlace(sensor, [](ScsTaskLink& link) { return planEraseOfFlash(link); }));
    for (uint32_t address = firstBlockToErase(plan); address < plan.size; address += plan.blockSize) {
        PAL_TRY_ASSIGN(const BlockErased erased,
                       scsRunInPlace(sensor, [&](ScsTaskLink& link) { return eraseBlockInUse(link, plan, address); }));
        if (erased == BlockErased::WithTheChip) return PAL_STATUS_SUCCESS;
    }
    return scsRunInPlace(sensor, [&](ScsTaskLink& link) { return finishEraseOfFlash(link, plan); });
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

ScsTask<PalStatus> scsTaskEraseFlash(ScsTaskLink& link) {
    const PalStatus status = co_await eraseUsedBlocks(link);
    xksnDbAreaForget(link.device());
    co_return status;
}

PalStatus scsSensorRewritePmSector(ScsSensor& sensor) {
    return scsRunInPlace(sensor, [](ScsTaskLink& link) { return scsTaskRewritePmSector(link); });
}

ScsTask<PalStatus> scsTaskRewritePmSector(ScsTaskLink& link) {
    PAL_CO_TRY(co_await scsTaskLoadOwnershipPatch(link, 0));
    const PalStatus erased = co_await scsTaskCommandRewritePmSector(link);
    co_return firstFailure(erased, co_await scsTaskUnloadPatch(link));
}

PalStatus xksnPartitionAreaErase(ScsSensor& sensor) {
    return scsRunInPlace(sensor, [](ScsTaskLink& link) { return xksnTaskPartitionAreaErase(link); });
}

ScsTask<PalStatus> xksnTaskPartitionAreaErase(ScsTaskLink& link) {
    SensorDevice& device = link.device();
    PAL_CO_TRY(co_await xksnTaskFlashStateCreate(link));
    const XksnFlashPart part = device.flash.state->part;
    const XksnFlashLayout& layout = xksnFlashLayoutOf(device);
    if (part.size == 0) co_return palFail(KSR_STATUS_NO_FLASH);
    if (layout == kFlashLayoutB) co_return co_await xksnTaskFlashEraseBlock(link, layout.partitionOffset);
    if (part.sectorSize > layout.partitionSize) co_return co_await eraseThroughFirmware(link, layout, part.blockSize);
    co_return co_await xksnTaskFlashEraseSector(link, layout.partitionOffset);
}

PalStatus xksnPartitionAreaRewrite(ScsSensor& sensor, XksnAreaErase erase) {
    return scsRunInPlace(sensor, [&](ScsTaskLink& link) { return xksnTaskPartitionAreaRewrite(link, erase); });
}

ScsTask<PalStatus> xksnTaskPartitionAreaRewrite(ScsTaskLink& link, XksnAreaErase erase) {
    PAL_CO_TRY(co_await scsTaskBackupFlashRaw(link, ScsBackupTarget::Registry));
    // The patches that are loaded meanwhile must not put their slots into a flash that has no table.
    XksnPartitionTable& table = *link.device().flash.state->table;
    table.inMemoryOnly = true;
    const XksnFlashLayout layout = table.layout();
    const SecretBytes image = secretCopyOf(table.image());

    PAL_CO_TRY(co_await erase(link));
    PAL_CO_TRY(co_await xksnTaskFlashWriteImage(link, layout.partitionOffset, image));
    PAL_CO_TRY(co_await xksnTaskFlashVerify(link, layout.partitionOffset, image));

    table = XksnPartitionTable(layout, image);
    palTolerate(co_await scsTaskDeleteFlashRawBackup(link));
    co_return PAL_STATUS_SUCCESS;
}

}  // namespace ksr
