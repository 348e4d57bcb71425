#include "tests/product/os/census.h"

#include <windows.h>

#include <tlhelp32.h>

namespace ksr::test {
namespace {

size_t countThreads() {
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    THREADENTRY32 thread{.dwSize = sizeof thread};
    size_t count = 0;
    for (BOOL found = Thread32First(snapshot, &thread); found; found = Thread32Next(snapshot, &thread)) {
        if (thread.th32OwnerProcessID == GetCurrentProcessId()) ++count;
    }
    CloseHandle(snapshot);
    return count;
}

BOOL CALLBACK countIfOwn(HWND window, LPARAM count) {
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process == GetCurrentProcessId()) ++*reinterpret_cast<size_t*>(count);
    return TRUE;
}

}  // namespace

Census takeCensus() {
    Census census{.threads = countThreads()};
    EnumWindows(countIfOwn, reinterpret_cast<LPARAM>(&census.windows));
    return census;
}

// Wine listens for devices on a thread of its own.
void startSystemThreads() {
    UnregisterDeviceNotification(RegisterDeviceNotificationA(GetDesktopWindow(), nullptr, DEVICE_NOTIFY_WINDOW_HANDLE));
}

}  // namespace ksr::test
