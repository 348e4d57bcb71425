// The life of the system's cryptographic provider.
//
// Everything in pal/crypto works at any time and on any thread: an operation that finds no provider open opens it.
// The end of the context closes it again, and the exported functions work only while the context exists.
#pragma once

#include "pal/result.h"

namespace ksr {

// These nest. The second fails with PAL_STATUS_NOT_INITIALIZED when there is nothing to undo.
PalStatus palCryptoInit();
PalStatus palCryptoUninit();

// PAL_STATUS_NOT_INITIALIZED unless the context exists.
PalStatus palCryptoCheckContext();

}  // namespace ksr
