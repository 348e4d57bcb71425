// Which file this library was loaded from. Any thread.
#pragma once

#include <filesystem>

namespace ksr {

// Empty when the system does not tell.
std::filesystem::path palLibraryOwnFile();

// Windows only, for the DLL's entry point. The first is false, and keeps nothing, when a module is kept already.
bool palLibraryAttach(void* module);
void palLibraryDetach();

}  // namespace ksr
