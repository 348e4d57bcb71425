// Ownership of what Windows hands out.
#pragma once

#include <windows.h>

#include <memory>

namespace ksr {

template <auto release>
struct ReleasedBy {
    template <class Handle>
    void operator()(Handle handle) const {
        release(handle);
    }
};

// For example Owned<HKEY, RegCloseKey>.
template <class Handle, auto release>
using Owned = std::unique_ptr<std::remove_pointer_t<Handle>, ReleasedBy<release>>;

using OwnedHandle = Owned<HANDLE, CloseHandle>;

// Some calls fail with null, others with INVALID_HANDLE_VALUE. Both become empty.
inline OwnedHandle ownHandle(HANDLE handle) { return OwnedHandle(handle == INVALID_HANDLE_VALUE ? nullptr : handle); }

}  // namespace ksr
