// A database object for the length of a scope, and the walk over the children of one. For any thread but the worker.
#pragma once

#include "dss/database.h"

namespace ksr {

// Closes the object when it goes. Whoever has changed the object calls close() first, since that is what stores it.
template <class T>
class Opened {
public:
    Opened(std::shared_ptr<T> object) : object_(std::move(object)) {}
    Opened(Opened&&) = default;
    ~Opened() {
        palGuarded([this] { return close(); });
    }

    PalStatus close() {
        const std::shared_ptr<T> object = std::move(object_);
        return object ? ksrDatabaseCloseObject(*object) : PAL_STATUS_SUCCESS;
    }

    // Takes back an object that was created in vain.
    void discard() {
        if (object_) palTolerate(ksrDatabaseDeleteObject(*object_));
        palTolerate(close());
    }

    T& operator*() const { return *object_; }
    T* operator->() const { return object_.get(); }

private:
    std::shared_ptr<T> object_;
};

template <class T>
Result<Opened<T>> dssOpen(typename T::Parent& parent, DssOrigin origin, DssWalk walk = nullptr) {
    PAL_TRY_ASSIGN(std::shared_ptr<T> object, ksrDatabaseObject<T>(parent, origin, std::move(walk)));
    return Opened<T>(std::move(object));
}

// Opens the children in turn until `wanted`, which gives a Result<bool>, accepts one. The kind's end-of-listing status
// when it accepts none. Like dssForEach, it keeps a listing of its own, which the caller's handles do not move.
template <class T, class Wanted>
Result<Opened<T>> dssFind(typename T::Parent& parent, Wanted&& wanted) {
    const auto walk = std::make_shared<DssCursor>();
    for (DssOrigin origin = DssOrigin::First;; origin = DssOrigin::Next) {
        Result<Opened<T>> child = dssOpen<T>(parent, origin, walk);
        if (!child.ok()) return child;
        PAL_TRY_ASSIGN(const bool found, wanted(**child));
        if (found) return child;
    }
}

// Hands each child to `visit`, which may keep it open by moving it away. The first failure ends the walk.
template <class T, class Visit>
PalStatus dssForEach(typename T::Parent& parent, Visit&& visit) {
    const auto walk = std::make_shared<DssCursor>();
    for (DssOrigin origin = DssOrigin::First;; origin = DssOrigin::Next) {
        Result<Opened<T>> child = dssOpen<T>(parent, origin, walk);
        if (child.status() == T::kKind.endOfListing) return PAL_STATUS_SUCCESS;
        PAL_TRY(child);
        PAL_TRY(visit(*child));
    }
}

}  // namespace ksr
