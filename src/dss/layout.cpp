#include "dss/layout.h"

#include <bit>
#include <charconv>

#include "dss/fss/sysfile.h"
#include "pal/event_log.h"
#include "pal/text.h"

namespace ksr {
namespace {

constexpr uint32_t kEventObjectDamaged = 0xC003002E;

bool isUser(const DssItemObject& object) { return object.type == KSR_HANDLE_USER; }

std::string itemFileOf(const DssItemObject& object) { return isUser(object) ? object.path + "/0.dat" : object.path; }

Result<bool> dssLayoutExists(FssVolume& volume, const std::string& path) {
    const PalStatus status = fssStat(volume, path).status();
    if (status != PAL_STATUS_SUCCESS && status != FSS_STATUS_NOT_FOUND) return palFail(status);
    return status == PAL_STATUS_SUCCESS;
}

// In a time that does not depend on where they differ.
size_t bitsApart(ByteView a, ByteView b) {
    size_t bits = 0;
    for (size_t i = 0; i < a.size(); ++i) bits += static_cast<size_t>(std::popcount(static_cast<uint8_t>(a[i] ^ b[i])));
    return bits;
}

// The digest lies outside the check value of its directory's page, so that a bit of it may flip unseen. One flipped bit
// is damage and not another key: the digest of another key lies as far from this one as any random bytes.
PalStatus dssKeyDigestCheck(FssVolume& volume, const std::string& path, const DssKey& key) {
    if (!key) return PAL_STATUS_SUCCESS;
    PAL_TRY_ASSIGN(const Bytes digest, dssKeyDigest(*key));
    PAL_TRY_ASSIGN(const Bytes stored, fssDirAttributeRead(volume, path, digest.size()));
    const bool same = stored.size() == digest.size() && bitsApart(digest, stored) <= 1;
    return same ? PAL_STATUS_SUCCESS : palFail(DSS_STATUS_KEY_MISMATCH);
}

PalStatus takeFreeId(DssItemObject& object) {
    if (object.parent->deleted) return palFail(FSS_STATUS_NO_PARENT);
    for (uint32_t id = object.kind.firstId;; ++id) {
        std::string path = object.parent->path + palFormat("/%X", id) + std::string(object.kind.suffix);
        PAL_TRY_ASSIGN(const bool taken, dssLayoutExists(object.volume(), path));
        if (taken) continue;
        object.id = id;
        object.path = std::move(path);
        return PAL_STATUS_SUCCESS;
    }
}

DssCursor& cursorFor(DssItemObject& object) {
    if (object.type == KSR_HANDLE_DATABASE_TEMPLATE) return static_cast<DssTemplate&>(object).user().templateCursor;
    return isUser(object) ? object.database().userCursor : object.database().storageCursor;
}

// The id in the entry's name, if it is an entry of the object's kind.
std::optional<uint32_t> idOf(const FssDirEntry& entry, const DssItemObject& object) {
    const FssPageKind wanted = isUser(object) ? FssPageKind::Directory : FssPageKind::FileFirst;
    if (entry.kind != wanted || !palStrIEndsWith(entry.name, object.kind.suffix)) return std::nullopt;
    const char* const end = entry.name.data() + entry.name.size() - object.kind.suffix.size();
    uint32_t id = 0;
    const std::from_chars_result parsed = std::from_chars(entry.name.data(), end, id, 16);
    return parsed.ec == std::errc() && parsed.ptr == end ? std::optional(id) : std::nullopt;
}

PalStatus load(DssItemObject& object) {
    PAL_TRY_ASSIGN(FssOpenFile file, fssOpenFile(object.volume(), itemFileOf(object), FssOpenMode::Read));
    PAL_TRY_ASSIGN(object.items, dssItemsRead(file, object.key()));
    object.stored = true;
    return PAL_STATUS_SUCCESS;
}

bool isDamage(PalStatus status) {
    return status == FSS_STATUS_BAD_CHECK || status == FSS_STATUS_SHORT_READ || status == DSS_STATUS_BAD_DATA ||
           status == DSS_STATUS_BAD_RECORD;
}

// A listing passes over an object that does not load, which its caller cannot tell from one that was deleted.
void tellOfDamage(const DssItemObject& object, PalStatus status) {
    const std::string file = itemFileOf(object);
    if (!isDamage(status) || !object.mount->damageTold.insert(file).second) return;
    palEventLog(PAL_EVENTLOG_ERROR, kEventObjectDamaged, "%s Result:0x%08X", file.c_str(), status);
}

PalStatus writeItemFile(const DssItemObject& object) {
    PAL_TRY_ASSIGN(FssOpenFile file, fssOpenFile(object.volume(), itemFileOf(object), FssOpenMode::Write));
    if (isUser(object)) PAL_TRY(dssUserIdWrite(file, object.id));
    PAL_TRY(dssItemsWrite(file, object.items, object.key()));
    return fssFclose(std::move(file));
}

}  // namespace

PalStatus dssLayoutMakeDir(FssVolume& volume, const std::string& path, const DssKey& key) {
    PAL_TRY_ASSIGN(const bool exists, dssLayoutExists(volume, path));
    if (exists) return dssKeyDigestCheck(volume, path, key);
    if (!key) return fssMkdir(volume, path);
    PAL_TRY_ASSIGN(const Bytes digest, dssKeyDigest(*key));
    return fssMkdir(volume, path, digest);
}

PalStatus dssLayoutCreateAppStorage(DssAppStorage& appStorage) {
    const std::string& name = appStorage.name;
    if (name.empty() || name == kFssSysfileName || name.find('/') != std::string::npos) {
        return palFail(PAL_STATUS_INVALID_PARAMETER);
    }
    appStorage.path = std::string(kDssRootPath) + "/" + name;
    return dssLayoutMakeDir(appStorage.volume(), appStorage.path, appStorage.key());
}

PalStatus dssLayoutCreateUser(DssUser& user) {
    PAL_TRY(takeFreeId(user));
    return fssMkdir(user.volume(), user.path);
}

PalStatus dssLayoutNext(DssItemObject& object, bool restart, DssCursor* walk) {
    if (object.parent->deleted) return palFail(FSS_STATUS_NOT_FOUND);
    DssCursor& cursor = walk ? *walk : cursorFor(object);
    if (restart) cursor.reset();
    if (!cursor) {
        PAL_TRY_ASSIGN(cursor, fssOpenDir(object.volume(), object.parent->path));
        if (walk) cursor->slot.reset();  // any number of walks may be under way, and they take no slot
    }
    while (const FssDirEntry* const entry = fssReadDir(*cursor)) {
        const std::optional<uint32_t> id = idOf(*entry, object);
        if (!id) continue;
        object.id = *id;
        object.path = object.parent->path + "/" + entry->name;
        const PalStatus loaded = load(object);
        if (loaded == PAL_STATUS_SUCCESS) return PAL_STATUS_SUCCESS;
        tellOfDamage(object, loaded);
    }
    return object.kind.endOfListing;
}

Result<uint32_t> dssLayoutCountUsers(DssAppStorage& appStorage) {
    DssUser scratch(appStorage);
    for (uint32_t count = 0;; ++count) {
        const PalStatus status = dssLayoutNext(scratch, count == 0);
        if (status == DssUser::kKind.endOfListing) return count;
        PAL_TRY(status);
    }
}

PalStatus dssLayoutSave(DssItemObject& object) {
    if (!object.stored && !isUser(object)) PAL_TRY(takeFreeId(object));
    PAL_TRY(writeItemFile(object));
    object.stored = true;
    if (object.type == KSR_HANDLE_STORAGE) cursorFor(object).reset();
    return PAL_STATUS_SUCCESS;
}

PalStatus dssLayoutCheckDeletable(DssObject& object) {
    PAL_TRY(fssStat(object.volume(), object.path));
    const bool keyed = object.type == KSR_HANDLE_APP_STORAGE;
    return keyed ? dssKeyDigestCheck(object.volume(), object.path, object.key()) : PAL_STATUS_SUCCESS;
}

PalStatus dssLayoutDeleteTree(FssVolume& volume, const std::string& path) {
    const PalStatus removed = fssRemove(volume, path);
    if (removed != FSS_STATUS_NOT_EMPTY) return removed;
    PAL_TRY_ASSIGN(FssOpenDir listing, fssOpenDir(volume, path));
    listing.slot.reset();  // a deep tree must not run out of slots
    for (const FssDirEntry& entry : listing.entries) PAL_TRY(dssLayoutDeleteTree(volume, path + "/" + entry.name));
    return fssRemove(volume, path);
}

}  // namespace ksr
