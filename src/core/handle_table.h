// The handle table: no object crosses the interface as a pointer, only as a number from this one table.
//
// Any thread may use it. A look-up shares ownership, so an object that is in use outlives the removal of its handle.
// No destructor runs under the table's lock.
#pragma once

#include <atomic>
#include <memory>

#include "ksr/types.h"
#include "pal/result.h"

namespace ksr {

enum KsrHandleType {
    KSR_HANDLE_CLIENT = 0,
    KSR_HANDLE_SENSOR = 1,
    KSR_HANDLE_MATCHER = 2,
    KSR_HANDLE_MATCH_RESULTS = 3,
    KSR_HANDLE_IMAGE = 4,
    KSR_HANDLE_TEMPLATE = 5,
    KSR_HANDLE_DATABASE = 6,
    KSR_HANDLE_APP_STORAGE = 7,
    KSR_HANDLE_STORAGE = 8,
    KSR_HANDLE_USER = 9,
    KSR_HANDLE_DATABASE_TEMPLATE = 10,
};

// The base of whatever can have a handle. Each kind declares `static constexpr KsrHandleType kHandleType`.
class KsrObject {
public:
    KsrObject() = default;
    KsrObject(const KsrObject&) {}  // a copy has no handle
    KsrObject& operator=(const KsrObject&) { return *this; }
    virtual ~KsrObject() = default;

    // 0 before the object is added and after it is removed.
    KsrHandle handle() const { return handle_; }

private:
    friend class KsrHandleTable;
    std::atomic<KsrHandle> handle_ = 0;
};

// Opens the table; PAL_STATUS_ALREADY_QUEUED when it is open. Handles count from 1 again.
PalStatus ksrSafeInit();
// Closes the table and releases what is still in it.
void ksrSafeFree();

// An object that has a handle keeps it. PAL_STATUS_OS_ERROR while the table is closed.
Result<KsrHandle> ksrSafeAddObject(std::shared_ptr<KsrObject> object, KsrHandleType type);
// Null for a handle that is unknown or of another type.
std::shared_ptr<KsrObject> ksrSafeGetObject(KsrHandle handle, KsrHandleType type);
// PAL_STATUS_INVALID_HANDLE for 0, PAL_STATUS_INVALID_PARAMETER for an unknown handle.
Result<KsrHandleType> ksrSafeGetType(KsrHandle handle);
// The object of a handle of any type; null where ksrSafeGetType fails.
std::shared_ptr<KsrObject> ksrSafeFindObject(KsrHandle handle);

// Removing what is not there does nothing. The table's share may be the last: hold your own to go on using the object.
void ksrSafeRemoveHandle(KsrHandle handle, KsrHandleType type);
// Only for objects that belong to their handle alone: images, templates and match results. The others are linked to an
// owner and have a close call; for them it is PAL_STATUS_INVALID_PARAMETER.
PalStatus ksrSafeRemoveAnyHandle(KsrHandle handle);

// How many handles are live.
size_t ksrSafeCount();

template <class T>
Result<KsrHandle> ksrSafeAddObject(std::shared_ptr<T> object) {
    return ksrSafeAddObject(std::move(object), T::kHandleType);
}

template <class T>
std::shared_ptr<T> ksrSafeGetObject(KsrHandle handle) {
    return std::static_pointer_cast<T>(ksrSafeGetObject(handle, T::kHandleType));
}

template <class T>
void ksrSafeRemoveObject(const T& object) {
    ksrSafeRemoveHandle(object.handle(), T::kHandleType);
}

}  // namespace ksr
