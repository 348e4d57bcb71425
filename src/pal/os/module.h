// Libraries that are loaded at run time. Any thread.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

namespace ksr {

// Unloads its library when it is destroyed, so it must outlive every use of the functions that it gave.
class Module {
public:
    explicit Module(void* handle) : handle_(handle) {}
    Module(const Module&) = delete;
    ~Module();

    // Null when the library has no such export. `Function` is a function type, with its calling convention.
    template <class Function>
    Function* function(const char* name) const {
        return reinterpret_cast<Function*>(address(name));
    }

    // Empty when the system does not tell.
    std::filesystem::path file() const;

private:
    void* address(const char* name) const;

    void* const handle_;
};

inline constexpr uint32_t kEventLibraryNotLoaded = 0xC001000A;
inline constexpr const char* kLibraryNotLoadedText = "File path: <%s> Error:0x%08X";

// Null, and an error in the event log, when it cannot be loaded. Loading runs the library's code: give a full path, and
// check the file's signature first.
std::unique_ptr<Module> palLoadLibrary(const std::string& path);

// The same for a library of the system's own. On Windows it is taken from the system folder only.
std::unique_ptr<Module> palLoadSystemLibrary(const std::string& name);

// The full path of a library's file, or an empty one. On Windows it is where the system's search finds it; elsewhere
// beside the program or in the current directory.
std::filesystem::path palSearchLibrary(const std::string& name);

// A library that the process has loaded already, or null.
std::unique_ptr<Module> palFindLoadedLibrary(const std::string& name);

}  // namespace ksr
