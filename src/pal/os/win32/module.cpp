#include "pal/os/module.h"

#include <windows.h>

#include "pal/event_log.h"
#include "pal/os/code_page.h"

namespace ksr {

Module::~Module() { FreeLibrary(static_cast<HMODULE>(handle_)); }

void* Module::address(const char* name) const {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
}

std::filesystem::path Module::file() const {
    std::wstring path(UNICODE_STRING_MAX_CHARS, 0);
    path.resize(GetModuleFileNameW(static_cast<HMODULE>(handle_), path.data(), UNICODE_STRING_MAX_CHARS));
    return path;
}

std::unique_ptr<Module> palLoadLibrary(const std::string& path) {
    // What the library itself imports is looked for beside it, not beside the program.
    const HMODULE handle = LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (handle) return std::make_unique<Module>(handle);
    palEventLog(PAL_EVENTLOG_ERROR, kEventLibraryNotLoaded, kLibraryNotLoadedText, path.c_str(),
                static_cast<unsigned>(GetLastError()));
    return nullptr;
}

std::unique_ptr<Module> palLoadSystemLibrary(const std::string& name) {
    char folder[MAX_PATH];
    const UINT length = GetSystemDirectoryA(folder, MAX_PATH);
    return length > 0 && length < MAX_PATH ? palLoadLibrary(folder + ('\\' + name)) : nullptr;
}

std::filesystem::path palSearchLibrary(const std::string& name) {
    char path[MAX_PATH];
    const DWORD length = SearchPathA(nullptr, name.c_str(), nullptr, MAX_PATH, path, nullptr);
    return length > 0 && length < MAX_PATH ? palPathOf(path) : std::filesystem::path();
}

std::unique_ptr<Module> palFindLoadedLibrary(const std::string& name) {
    HMODULE handle = nullptr;
    return GetModuleHandleExA(0, name.c_str(), &handle) ? std::make_unique<Module>(handle) : nullptr;
}

}  // namespace ksr
