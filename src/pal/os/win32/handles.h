// Ownership of what Windows hands out.
#pragma once

#include <windows.h>

#include "ksr/status.h"
#include "pal/os/owned.h"

namespace ksr {

using OwnedHandle = Owned<HANDLE, CloseHandle>;

// Some calls fail with null, others with INVALID_HANDLE_VALUE. Both become empty.
inline OwnedHandle ownHandle(HANDLE handle) { return OwnedHandle(handle == INVALID_HANDLE_VALUE ? nullptr : handle); }

inline PalStatus palHandleWait(HANDLE handle, DWORD timeout) {
    switch (WaitForSingleObject(handle, timeout)) {
        case WAIT_OBJECT_0: return PAL_STATUS_SUCCESS;
        case WAIT_TIMEOUT: return PAL_STATUS_TIMEOUT;
        case WAIT_FAILED: return PAL_STATUS_WAIT_FAILED;
        default: return PAL_STATUS_WAIT_ABANDONED;
    }
}

}  // namespace ksr
