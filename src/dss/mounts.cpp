#include "dss/mounts.h"

#include "dss/layout.h"
#include "dss/operations.h"
#include "pal/event_log.h"

namespace ksr {
namespace {

constexpr uint32_t kEventBackedUp = 0x40040015;
constexpr uint32_t kEventRestored = 0x40040016;

Result<std::unique_ptr<DssMedium>> dssDatabaseBindLocator(DssSubsystem& subsystem, const DssLocator& locator) {
    if (locator.kind == DssLocator::Kind::HostFile) return std::make_unique<DssHostMedium>(locator);
    if (!subsystem.bindSensor) return palFail(PAL_STATUS_SENSOR_NOT_FOUND);
    return subsystem.bindSensor(subsystem.systemClient, locator.rest);
}

DssDatabase* mountedOn(DssSubsystem& subsystem, const DssLocator& locator) {
    for (const DatabasePtr& database : subsystem.databases) {
        if (database->mount->mounted && database->mount->locator.namesSamePlace(locator)) return database.get();
    }
    return nullptr;
}

PalStatus makeRoot(FssVolume& volume) { return dssLayoutMakeDir(volume, std::string(kDssRootPath), std::nullopt); }

PalStatus mountVolume(DssMount& mount) {
    PAL_TRY_ASSIGN(std::unique_ptr<FssBlockDevice> device, mount.medium->openDevice());
    PAL_TRY_ASSIGN(mount.volume, fssMount(std::move(device)));
    mount.damageTold.clear();
    return makeRoot(*mount.volume);
}

PalStatus unmount(DssMount& mount) {
    mount.mounted = false;
    return mount.volume ? fssVolumeClose(std::move(mount.volume)) : PAL_STATUS_SUCCESS;
}

PalStatus dissolve(DssMount& mount) {
    const PalStatus unmounted = unmount(mount);
    return firstFailure(unmounted, mount.medium->unbind());
}

// A sensor whose handle is gone is no longer written to: its volume is let go as a power cut would let it go, which
// loses nothing that was acknowledged, and the next mount scans it.
PalStatus dissolveLast(DssMount& mount) {
    if (mount.locator.kind != DssLocator::Kind::Sensor || mount.medium->sensorHandle() != 0) return dissolve(mount);
    mount.mounted = false;
    mount.volume.reset();
    return firstFailure(palFail(PAL_STATUS_FAILED), mount.medium->unbind());
}

// Unmounts the databases that are open on the locator.
void evict(DssSubsystem& subsystem, const DssLocator& locator) {
    if (DssDatabase* const database = mountedOn(subsystem, locator)) {
        dssForgetContent(*database);
        palTolerate(unmount(*database->mount));
    }
}

Result<std::shared_ptr<DssMount>> shareOrMount(DssSubsystem& subsystem, const DssLocator& locator) {
    if (const DssDatabase* const other = mountedOn(subsystem, locator)) {
        palTolerate(other->mount->medium->rebind());
        if (other->mount->medium->present()) return other->mount;
    }
    PAL_TRY_ASSIGN(std::unique_ptr<DssMedium> medium, dssDatabaseBindLocator(subsystem, locator));
    evict(subsystem, locator);  // another sensor has taken the name
    std::shared_ptr<DssMount> mount(new DssMount{locator, std::move(medium)});
    const PalStatus status = palGuarded([&] { return mountVolume(*mount); });
    if (status == PAL_STATUS_SUCCESS) return mount;
    palTolerate(dissolve(*mount));
    return status;
}

PalStatus replaceContent(DssDatabase& database, const std::function<PalStatus(DssMount&)>& replace) {
    dssForgetContent(database);
    const PalStatus status = palGuarded([&] { return replace(*database.mount); });
    if (status != PAL_STATUS_SUCCESS) palTolerate(unmount(*database.mount));
    return status;
}

PalStatus onOwnMedium(DssSubsystem& subsystem, const DssLocator& locator,
                      const std::function<PalStatus(DssMedium&)>& body) {
    PAL_TRY_ASSIGN(const std::unique_ptr<DssMedium> medium, dssDatabaseBindLocator(subsystem, locator));
    const PalStatus status = palGuarded([&] { return body(*medium); });
    return firstFailure(status, medium->unbind());
}

template <class Outcome>
Outcome logged(Outcome outcome, uint32_t eventOnSuccess) {
    if (statusOf(outcome) == PAL_STATUS_SUCCESS) palEventLog(PAL_EVENTLOG_INFORMATION, eventOnSuccess);
    return outcome;
}

}  // namespace

std::vector<DatabasePtr> dssDatabasesOn(const DssObject& object) {
    std::vector<DatabasePtr> sharers = dssSubsystemOf(object).databases;
    std::erase_if(sharers, [&](const DatabasePtr& database) { return database->mount != object.mount; });
    return sharers;
}

Result<DatabasePtr> dssDatabaseOpen(const ClientPtr& client, const DssLocator& locator) {
    DssSubsystem& subsystem = *client->system->dss;
    PAL_TRY_ASSIGN(std::shared_ptr<DssMount> mount, shareOrMount(subsystem, locator));
    auto database = std::make_shared<DssDatabase>(client, std::move(mount));
    subsystem.databases.push_back(database);

    const PalStatus status = client->databases.add(database) ? dssObjectPublish(*database) : KSR_STATUS_CLIENT_CLOSING;
    if (status == PAL_STATUS_SUCCESS) return database;
    dssObjectAbandon(*database);
    return palFail(status);
}

PalStatus dssDatabaseClose(DssDatabase& database) {
    database.userCursor.reset();
    database.storageCursor.reset();
    std::erase_if(dssSubsystemOf(database).databases, [&](const DatabasePtr& open) { return open.get() == &database; });
    const PalStatus status = palGuarded(
        [&] { return dssDatabasesOn(database).empty() ? dissolveLast(*database.mount) : PAL_STATUS_SUCCESS; });
    // Last, because the client's destruction goes on from here.
    database.client->databases.remove(database);
    return status;
}

PalStatus dssDatabaseErase(DssDatabase& database) {
    return replaceContent(database, [](DssMount& mount) {
        PAL_TRY(fssFormat(*mount.volume));
        mount.damageTold.clear();
        return makeRoot(*mount.volume);
    });
}

PalStatus dssDatabaseRestore(DssDatabase& database, ByteView image) {
    PAL_TRY(database.mount->medium->checkImage(image));
    const PalStatus status = replaceContent(database, [&](DssMount& mount) {
        PAL_TRY(fssVolumeClose(std::move(mount.volume)));
        PAL_TRY(mount.medium->restore(image));
        return mountVolume(mount);
    });
    // Not before the volume is back: a restore whose volume does not mount again has failed.
    return logged(status, kEventRestored);
}

Result<uint32_t> dssDatabaseBackupSize(DssDatabase& database) {
    return logged(database.mount->medium->backupSize(), kEventBackedUp);
}

Result<Bytes> dssDatabaseBackup(DssDatabase& database, uint32_t length) {
    return logged(database.mount->medium->backup(length), kEventBackedUp);
}

PalStatus dssLocatorFormat(DssSubsystem& subsystem, const DssLocator& locator) {
    return onOwnMedium(subsystem, locator, [&](DssMedium& medium) {
        evict(subsystem, locator);
        PAL_TRY_ASSIGN(std::unique_ptr<FssBlockDevice> device, medium.openDevice());
        const PalStatus status = fssFormatDevice(std::move(device), kDssRootPath);
        medium.formatted();
        return status;
    });
}

PalStatus dssLocatorRestore(DssSubsystem& subsystem, const DssLocator& locator, ByteView image) {
    return onOwnMedium(subsystem, locator, [&](DssMedium& medium) {
        PAL_TRY(medium.checkImage(image));
        evict(subsystem, locator);
        return logged(medium.restore(image), kEventRestored);
    });
}

}  // namespace ksr
