// The objects behind the database handles. A database has application storages, those have users and storage objects,
// and a user has templates. Each holds its parent and its open children, until it is closed.
//
// Any thread may read the constant and atomic members. The others belong to the database worker.
#pragma once

#include <atomic>
#include <set>
#include <vector>

#include "dss/items.h"
#include "dss/medium.h"

namespace ksr {

// A volume, shared by the databases that are open on one locator.
struct DssMount {
    const DssLocator locator;
    const std::unique_ptr<DssMedium> medium;
    std::unique_ptr<FssVolume> volume;
    // The item files that did not load, and whose damage has gone to the event log.
    std::set<std::string> damageTold;
    // Once false it stays so, and `volume` is gone: whoever opens the locator again gets another mount.
    std::atomic<bool> mounted = true;
};

struct DssDatabase;

struct DssObject : KsrObject, std::enable_shared_from_this<DssObject> {
    DssObject(KsrHandleType handleType, ClientPtr owner, std::shared_ptr<DssMount> shared)
        : type(handleType), client(std::move(owner)), mount(std::move(shared)) {}
    DssObject(KsrHandleType handleType, DssObject& within)
        : type(handleType), client(within.client), mount(within.mount), parent(within.shared_from_this()) {}

    DssDatabase& database();
    FssVolume& volume() const { return *mount->volume; }
    const DssKey& key() const { return client->databaseKey; }

    const KsrHandleType type;
    const ClientPtr client;
    const std::shared_ptr<DssMount> mount;
    const std::shared_ptr<DssObject> parent;
    std::atomic<bool> closed = false;

    std::vector<std::shared_ptr<DssObject>> children;
    std::string path;  // of its directory or file; empty until a new template or storage object is written
    // Its entry has left the volume, through any handle. The path may be another object's by now, and is not used.
    bool deleted = false;
};

using DssCursor = std::optional<FssOpenDir>;
// The listing of one walk over a parent's children, which no other walk of the database moves. Created on any thread,
// used on the worker.
using DssWalk = std::shared_ptr<DssCursor>;

struct DssDatabase final : DssObject, ClientResource {
    static constexpr KsrHandleType kHandleType = KSR_HANDLE_DATABASE;

    DssDatabase(ClientPtr owner, std::shared_ptr<DssMount> shared)
        : DssObject(kHandleType, std::move(owner), std::move(shared)) {}

    void closeWithClient() override;

    // One of each for all of its application storages.
    DssCursor userCursor;
    DssCursor storageCursor;
};

struct DssAppStorage final : DssObject {
    static constexpr KsrHandleType kHandleType = KSR_HANDLE_APP_STORAGE;

    DssAppStorage(DssDatabase& within, std::string storageName)
        : DssObject(kHandleType, within), name(std::move(storageName)) {}

    const std::string name;
};

// All that sets users, templates and storage objects apart on the volume.
struct DssKind {
    KsrHandleType type;
    std::string_view suffix;  // follows the hexadecimal id in the entry's name
    uint32_t firstId;
    PalStatus endOfListing;
    PalStatus alreadyDeleted;
};

// An object with data items. They are read when it is opened, and written when it is closed if they have changed.
struct DssItemObject : DssObject {
    DssItemObject(const DssKind& itsKind, DssObject& within) : DssObject(itsKind.type, within), kind(itsKind) {}

    const DssKind& kind;
    std::atomic<uint32_t> id = 0;  // a new template or storage object gets one when it is written
    DssItems items;
    bool changed = false;
    bool stored = false;  // its items have a file
};

struct DssUser final : DssItemObject {
    using Parent = DssAppStorage;
    static constexpr KsrHandleType kHandleType = KSR_HANDLE_USER;
    static constexpr DssKind kKind{kHandleType, "", 1, DSS_STATUS_NO_MORE_USERS, FSS_STATUS_NOT_FOUND};

    explicit DssUser(DssObject& within) : DssItemObject(kKind, within) {}
    const DssAppStorage& appStorage() const { return static_cast<const DssAppStorage&>(*parent); }

    DssCursor templateCursor;
    uint64_t templateSize = 0;  // of the items of the template that was changed last
};

struct DssTemplate final : DssItemObject {
    using Parent = DssUser;
    static constexpr KsrHandleType kHandleType = KSR_HANDLE_DATABASE_TEMPLATE;
    static constexpr DssKind kKind{kHandleType, ".tpl", 0, DSS_STATUS_NO_MORE_ITEMS, DSS_STATUS_NO_MORE_ITEMS};

    explicit DssTemplate(DssObject& within) : DssItemObject(kKind, within) {}
    DssUser& user() const { return static_cast<DssUser&>(*parent); }
};

struct DssStorage final : DssItemObject {
    using Parent = DssAppStorage;
    static constexpr KsrHandleType kHandleType = KSR_HANDLE_STORAGE;
    static constexpr DssKind kKind{kHandleType, ".stg", 0, DSS_STATUS_NO_MORE_STORAGES, FSS_STATUS_NOT_FOUND};

    explicit DssStorage(DssObject& within) : DssItemObject(kKind, within) {}
};

inline DssDatabase& DssObject::database() { return parent ? parent->database() : static_cast<DssDatabase&>(*this); }

using DatabasePtr = std::shared_ptr<DssDatabase>;
using AppStoragePtr = std::shared_ptr<DssAppStorage>;
using UserPtr = std::shared_ptr<DssUser>;
using DatabaseTemplatePtr = std::shared_ptr<DssTemplate>;
using StoragePtr = std::shared_ptr<DssStorage>;

}  // namespace ksr
