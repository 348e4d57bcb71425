// The host's side of the in-process device bus.
#pragma once

#include "ksr/native_host.h"

namespace ksr {

extern const KsrNativeBus kNativeBus;

}  // namespace ksr
