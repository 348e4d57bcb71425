/*
 * Counts the users of the provider under one mutex, and closes it when the last one leaves.
 */
#include "pal/crypto/context.h"

#include <mutex>

#include "pal/os/crypto/provider.h"

namespace ksr {
namespace {

std::mutex contextMutex;
size_t users = 0;

}  // namespace

PalStatus palCryptoInit() {
    const std::lock_guard lock(contextMutex);
    // Runs on each call, not just the first. The count rises only on success, so a failed init
    // needs no uninit.
    PAL_TRY(osCryptoOpen());
    ++users;
    return PAL_STATUS_SUCCESS;
}

PalStatus palCryptoUninit() {
    const std::lock_guard lock(contextMutex);
    if (users == 0) return palFail(PAL_STATUS_NOT_INITIALIZED);
    if (--users == 0) osCryptoClose();
    return PAL_STATUS_SUCCESS;
}

PalStatus palCryptoCheckContext() {
    const std::lock_guard lock(contextMutex);
    return users > 0 ? PAL_STATUS_SUCCESS : PAL_STATUS_NOT_INITIALIZED;
}

}  // namespace ksr
