#include "pal/os/module.h"

#include <dlfcn.h>
#include <link.h>

#include <cerrno>

#include "pal/event_log.h"
#include "pal/os/process.h"

namespace ksr {

Module::~Module() { dlclose(handle_); }

void* Module::address(const char* name) const { return dlsym(handle_, name); }

std::filesystem::path Module::file() const {
    link_map* entry = nullptr;
    return dlinfo(handle_, RTLD_DI_LINKMAP, &entry) == 0 ? entry->l_name : "";
}

std::unique_ptr<Module> palLoadLibrary(const std::string& path) {
    if (void* const handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) return std::make_unique<Module>(handle);
    palEventLog(PAL_EVENTLOG_ERROR, kEventLibraryNotLoaded, kLibraryNotLoadedText, path.c_str(), errno);
    return nullptr;
}

std::unique_ptr<Module> palLoadSystemLibrary(const std::string& name) { return palLoadLibrary(name); }

std::filesystem::path palSearchLibrary(const std::string& name) {
    std::error_code error;
    for (const auto& folder : {palGetModuleFileName().parent_path(), std::filesystem::current_path(error)}) {
        if (folder.is_absolute() && std::filesystem::is_regular_file(folder / name, error)) return folder / name;
    }
    return {};
}

std::unique_ptr<Module> palFindLoadedLibrary(const std::string& name) {
    void* const handle = dlopen(name.c_str(), RTLD_NOW | RTLD_NOLOAD);
    return handle ? std::make_unique<Module>(handle) : nullptr;
}

}  // namespace ksr
