#include "core/handle_table.h"

#include <map>
#include <mutex>

namespace ksr {

class KsrHandleTable {
public:
    // Never destroyed: a program may end without shutting the library down.
    static KsrHandleTable& instance() {
        static union Immortal {
            Immortal() : table() {}
            ~Immortal() {}
            KsrHandleTable table;
        } immortal;
        return immortal.table;
    }

    PalStatus open() {
        const std::lock_guard lock(mutex_);
        if (std::exchange(open_, true)) return palFail(PAL_STATUS_ALREADY_QUEUED);
        lastHandle_ = 0;
        return PAL_STATUS_SUCCESS;
    }

    void close() {
        Entries abandoned;  // outlives the lock
        const std::lock_guard lock(mutex_);
        open_ = false;
        abandoned.swap(entries_);
        for (auto& [handle, entry] : abandoned) {
            palTrace(PAL_TRACE_LEVEL_WARNING);
            entry.object->handle_ = 0;
        }
    }

    Result<KsrHandle> add(const std::shared_ptr<KsrObject>& object, KsrHandleType type) {
        const std::lock_guard lock(mutex_);
        if (!open_) return palFail(PAL_STATUS_OS_ERROR);
        if (object->handle_ == 0) {
            do {
                ++lastHandle_;
            } while (lastHandle_ == 0 || entries_.contains(lastHandle_));  // only once the counter has wrapped
            entries_.emplace(lastHandle_, Entry{type, object});
            object->handle_ = lastHandle_;
        }
        return object->handle();
    }

    std::shared_ptr<KsrObject> get(KsrHandle handle, KsrHandleType type) const {
        const std::lock_guard lock(mutex_);
        const auto found = entries_.find(handle);
        return found != entries_.end() && found->second.type == type ? found->second.object : nullptr;
    }

    Result<KsrHandleType> typeOf(KsrHandle handle) const {
        const std::lock_guard lock(mutex_);
        if (!open_) return palFail(PAL_STATUS_OS_ERROR);
        if (handle == 0) return palFail(PAL_STATUS_INVALID_HANDLE);
        const auto found = entries_.find(handle);
        if (found == entries_.end()) return palFail(PAL_STATUS_INVALID_PARAMETER);
        return found->second.type;
    }

    void remove(KsrHandle handle, KsrHandleType type) {
        Entries::node_type removed;  // outlives the lock
        const std::lock_guard lock(mutex_);
        const auto found = entries_.find(handle);
        if (found == entries_.end() || found->second.type != type) return;
        removed = entries_.extract(found);
        removed.mapped().object->handle_ = 0;
    }

    size_t count() const {
        const std::lock_guard lock(mutex_);
        return entries_.size();
    }

private:
    struct Entry {
        KsrHandleType type;
        std::shared_ptr<KsrObject> object;
    };
    using Entries = std::map<KsrHandle, Entry>;

    mutable std::mutex mutex_;
    bool open_ = false;
    KsrHandle lastHandle_ = 0;
    Entries entries_;
};

PalStatus ksrSafeInit() { return KsrHandleTable::instance().open(); }

void ksrSafeFree() { KsrHandleTable::instance().close(); }

Result<KsrHandle> ksrSafeAddObject(std::shared_ptr<KsrObject> object, KsrHandleType type) {
    return KsrHandleTable::instance().add(object, type);
}

std::shared_ptr<KsrObject> ksrSafeGetObject(KsrHandle handle, KsrHandleType type) {
    return KsrHandleTable::instance().get(handle, type);
}

Result<KsrHandleType> ksrSafeGetType(KsrHandle handle) { return KsrHandleTable::instance().typeOf(handle); }

std::shared_ptr<KsrObject> ksrSafeFindObject(KsrHandle handle) {
    const Result<KsrHandleType> type = ksrSafeGetType(handle);
    return type.ok() ? ksrSafeGetObject(handle, *type) : nullptr;
}

void ksrSafeRemoveHandle(KsrHandle handle, KsrHandleType type) { KsrHandleTable::instance().remove(handle, type); }

PalStatus ksrSafeRemoveAnyHandle(KsrHandle handle) {
    PAL_TRY_ASSIGN(const KsrHandleType type, ksrSafeGetType(handle));
    const bool standsAlone =
        type == KSR_HANDLE_IMAGE || type == KSR_HANDLE_TEMPLATE || type == KSR_HANDLE_MATCH_RESULTS;
    if (!standsAlone) return palFail(PAL_STATUS_INVALID_PARAMETER);
    ksrSafeRemoveHandle(handle, type);
    return PAL_STATUS_SUCCESS;
}

size_t ksrSafeCount() { return KsrHandleTable::instance().count(); }

}  // namespace ksr
