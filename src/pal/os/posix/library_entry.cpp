#include "pal/os/library_entry.h"

#include <dlfcn.h>

namespace ksr {

std::filesystem::path palLibraryOwnFile() {
    static const char kInThisLibrary = 0;
    Dl_info found{};
    return dladdr(&kInThisLibrary, &found) != 0 && found.dli_fname ? found.dli_fname : "";
}

}  // namespace ksr
