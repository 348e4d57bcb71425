#include "dss/operations.h"

#include "dss/layout.h"
#include "dss/mounts.h"
#include "pal/text.h"

namespace ksr {
namespace {

DssItemObject* withItems(DssObject& object) { return dynamic_cast<DssItemObject*>(&object); }

// The object and all that is open below it.
void visitTree(DssObject& object, const std::function<void(DssObject&)>& visit) {
    visit(object);
    for (const auto& child : object.children) visitTree(*child, visit);
}

void markDeleted(DssObject& object) {
    object.deleted = true;
    if (object.type == KSR_HANDLE_USER) static_cast<DssUser&>(object).templateCursor.reset();
    if (DssItemObject* const holder = withItems(object)) {
        holder->items.clear();
        holder->changed = false;
    }
}

// While "FEATURES" is open anywhere in the process, neither it nor a name that it begins with can be opened.
bool clashesWithFeatures(const DssSubsystem& subsystem, const std::string& name) {
    if (!palStrIStartsWith("FEATURES", name)) return false;
    for (const DatabasePtr& database : subsystem.databases) {
        for (const auto& child : database->children) {
            if (palStrIStartsWith(static_cast<const DssAppStorage&>(*child).name, name)) return true;
        }
    }
    return false;
}

PalStatus writeBack(DssItemObject& object) {
    if (!object.changed || !object.mount->mounted || object.parent->deleted) return PAL_STATUS_SUCCESS;
    if (object.deleted) {
        if (object.type == KSR_HANDLE_USER) return PAL_STATUS_SUCCESS;
        object.stored = false;  // it was given data again, and goes to a free id
        object.path.clear();
    }
    const PalStatus status = dssLayoutSave(object);
    // A new object that was not written must not hold on to its id.
    if (!object.stored && !object.path.empty()) palTolerate(dssLayoutDeleteTree(object.volume(), object.path));
    return status;
}

PalStatus release(DssObject& object) {
    if (!object.parent) return dssDatabaseClose(object.database());
    std::erase(object.parent->children, object.shared_from_this());
    if (object.type == KSR_HANDLE_USER) static_cast<DssUser&>(object).templateCursor.reset();
    DssItemObject* const holder = withItems(object);
    return holder ? writeBack(*holder) : PAL_STATUS_SUCCESS;
}

// Room for what the closes will write: a template is not stored without its user, so the two are counted together.
uint64_t spaceEstimate(DssItemObject& object) {
    constexpr uint64_t kBytesPerPage = 240;
    constexpr uint64_t kSparePages = 2;
    uint64_t bytes = dssItemsSize(object.items, object.key());
    if (object.type == KSR_HANDLE_USER) {
        bytes += kDssUserIdRecordSize + static_cast<DssUser&>(object).templateSize;
    } else if (object.type == KSR_HANDLE_DATABASE_TEMPLATE) {
        bytes += kDssUserIdRecordSize + dssItemsSize(static_cast<DssTemplate&>(object).user().items, object.key());
    }
    return (bytes / kBytesPerPage + kSparePages) * kFssPageSize;
}

void noteChange(DssItemObject& object) {
    object.changed = true;
    if (object.type != KSR_HANDLE_DATABASE_TEMPLATE) return;
    static_cast<DssTemplate&>(object).user().templateSize = dssItemsSize(object.items, object.key());
}

}  // namespace

PalStatus dssObjectPublish(DssObject& object) {
    PAL_TRY(ksrSafeAddObject(object.shared_from_this(), object.type));
    if (object.parent) object.parent->children.push_back(object.shared_from_this());
    return PAL_STATUS_SUCCESS;
}

Result<AppStoragePtr> dssAppStorageCreate(DssDatabase& database, const std::string& name) {
    if (clashesWithFeatures(dssSubsystemOf(database), name)) return palFail(DSS_STATUS_FEATURES_IN_USE);
    auto appStorage = std::make_shared<DssAppStorage>(database, name);
    PAL_TRY(dssLayoutCreateAppStorage(*appStorage));
    PAL_TRY(dssObjectPublish(*appStorage));
    return appStorage;
}

PalStatus dssObjectCreate(DssItemObject& object) {
    if (object.type == KSR_HANDLE_USER) PAL_TRY(dssLayoutCreateUser(static_cast<DssUser&>(object)));
    object.changed = true;
    return dssObjectPublish(object);
}

PalStatus dssObjectOpen(DssItemObject& object, bool first, DssCursor* walk) {
    PAL_TRY(dssLayoutNext(object, first, walk));
    return dssObjectPublish(object);
}

PalStatus dssObjectClose(DssObject& object) {
    if (object.closed.exchange(true)) return PAL_STATUS_SUCCESS;
    const std::shared_ptr<DssObject> alive = object.shared_from_this();
    ksrSafeRemoveHandle(object.handle(), object.type);

    auto children = object.children;
    std::ranges::stable_partition(children, [](const auto& child) { return child->type == KSR_HANDLE_STORAGE; });
    PalStatus status = PAL_STATUS_SUCCESS;
    for (const auto& child : children) status = firstFailure(status, dssObjectClose(*child));
    return firstFailure(status, palGuarded([&] { return release(object); }));
}

void dssObjectAbandon(DssObject& object) {
    const DssItemObject* const holder = withItems(object);
    if (holder && !holder->stored && !object.closed && object.mount->mounted) palTolerate(dssObjectDelete(object));
    palTolerate(dssObjectClose(object));
}

PalStatus dssObjectDelete(DssObject& object) {
    const DssItemObject* const holder = withItems(object);
    if (object.path.empty()) {
        markDeleted(object);
        return PAL_STATUS_SUCCESS;
    }
    if (object.deleted) {
        markDeleted(object);
        return palFail(holder && !object.parent->deleted ? holder->kind.alreadyDeleted : FSS_STATUS_NOT_FOUND);
    }
    PAL_TRY(dssLayoutCheckDeletable(object));

    // What a failure leaves on the volume can be deleted again, so only the handles of what has gone are marked.
    const std::string path = object.path;
    const PalStatus status = dssLayoutDeleteTree(object.volume(), path);
    for (const DatabasePtr& database : dssDatabasesOn(object)) {
        visitTree(*database, [&](DssObject& other) {
            if (other.deleted || !(other.path + "/").starts_with(path + "/")) return;
            if (fssStat(other.volume(), other.path).status() == FSS_STATUS_NOT_FOUND) visitTree(other, markDeleted);
        });
    }
    return status;
}

void dssForgetContent(DssDatabase& database) {
    for (const DatabasePtr& sharer : dssDatabasesOn(database)) {
        sharer->userCursor.reset();
        sharer->storageCursor.reset();
        visitTree(*sharer, [](DssObject& object) {
            if (withItems(object)) markDeleted(object);
        });
    }
}

PalStatus dssItemAdd(DssItemObject& object, DssDataItem item) {
    if (std::ranges::count(object.items, item.tag, &DssDataItem::tag) > 0) return palFail(DSS_STATUS_TAG_EXISTS);
    object.items.push_front(std::move(item));
    const PalStatus status = fssReserveSpace(object.volume(), spaceEstimate(object));
    if (status == PAL_STATUS_SUCCESS) {
        noteChange(object);
    } else {
        object.items.pop_front();
    }
    return status;
}

PalStatus dssItemRemove(DssItemObject& object, uint32_t tag) {
    if (object.items.empty()) return palFail(PAL_STATUS_NULL_ARGUMENT);
    const auto item = std::ranges::find(object.items, tag, &DssDataItem::tag);
    if (item == object.items.end()) return palFail(PAL_STATUS_TAG_NOT_FOUND);
    object.items.erase(item);
    noteChange(object);
    return PAL_STATUS_SUCCESS;
}

Result<SecretBytes> dssItemFind(const DssItemObject& object, uint32_t tag) {
    const auto item = std::ranges::find(object.items, tag, &DssDataItem::tag);
    if (item == object.items.end()) return PAL_STATUS_TAG_NOT_FOUND;
    return item->data;
}

}  // namespace ksr
