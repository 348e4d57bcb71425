// The entry point of ksr.dll. It runs under the loader's lock, so it does next to nothing: ksrStartup does the rest.
#include <windows.h>

#include "pal/os/library_entry.h"

// libxml2 frees its state for each thread here, since it has no DLL of its own.
extern "C" int xmlDllMain(void* module, unsigned long reason, void* reserved);

extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, void* reserved) {
    if (reason == DLL_PROCESS_ATTACH && !ksr::palLibraryAttach(module)) return FALSE;
    if (reason == DLL_PROCESS_DETACH) ksr::palLibraryDetach();
    xmlDllMain(module, reason, reserved);
    return TRUE;
}
