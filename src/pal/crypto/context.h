// The life of the system's cryptographic provider.
//
// Everything in pal/crypto works at any time and on any thread: an operation that finds no provider open opens one for
// itself. The context keeps one open, and it is what the exported functions ask for.
#pragma once

#include "pal/result.h"

namespace ksr {

// These nest. The second fails with PAL_STATUS_NOT_INITIALIZED when there is nothing to undo.
PalStatus palCryptoInit();
PalStatus palCryptoUninit();

// PAL_STATUS_NOT_INITIALIZED unless the context exists.
PalStatus palCryptoCheckContext();

}  // namespace ksr
