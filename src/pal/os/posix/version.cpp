#include "pal/os/version.h"

namespace ksr {

bool palIsBeforeVista() { return false; }

}  // namespace ksr
