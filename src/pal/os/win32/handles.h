// Ownership of what Windows hands out.
#pragma once

#include <windows.h>

#include "pal/os/owned.h"

namespace ksr {

using OwnedHandle = Owned<HANDLE, CloseHandle>;

// Some calls fail with null, others with INVALID_HANDLE_VALUE. Both become empty.
inline OwnedHandle ownHandle(HANDLE handle) { return OwnedHandle(handle == INVALID_HANDLE_VALUE ? nullptr : handle); }

}  // namespace ksr
