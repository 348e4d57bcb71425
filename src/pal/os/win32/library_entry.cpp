#include "pal/os/library_entry.h"

#include <windows.h>

#include <atomic>

namespace ksr {
namespace {

std::atomic<void*> ownModule = nullptr;

}  // namespace

bool palLibraryAttach(void* module) {
    void* none = nullptr;
    return ownModule.compare_exchange_strong(none, module);
}

void palLibraryDetach() { ownModule = nullptr; }

std::filesystem::path palLibraryOwnFile() {
    const auto module = static_cast<HMODULE>(ownModule.load());
    if (!module) return {};  // to Windows, null would mean the program
    std::wstring path(UNICODE_STRING_MAX_CHARS, 0);
    path.resize(GetModuleFileNameW(module, path.data(), UNICODE_STRING_MAX_CHARS));
    return path;
}

}  // namespace ksr
