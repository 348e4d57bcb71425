#include "pal/os/version.h"

#include <windows.h>

#include <versionhelpers.h>

namespace ksr {

bool palIsBeforeVista() { return !IsWindowsVistaOrGreater(); }

}  // namespace ksr
