#include "pal/os/win32/security.h"

#include <sddl.h>

#include "pal/trace.h"

namespace ksr {

SecurityAttributes::SecurityAttributes(const char* definition) {
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(definition, SDDL_REVISION_1,
                                                              &attributes_.lpSecurityDescriptor, nullptr)) {
        palTrace(PAL_TRACE_LEVEL_WARNING);
    }
    descriptor_.reset(attributes_.lpSecurityDescriptor);
}

bool palSecuritySetLowIntegrity(HANDLE object) {
    const SecurityAttributes label("S:(ML;;NW;;;LW)");
    return label.descriptor() && SetKernelObjectSecurity(object, LABEL_SECURITY_INFORMATION, label.descriptor());
}

bool palPrivilegeEnable(const char* name) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) return false;
    const OwnedHandle owner(token);
    TOKEN_PRIVILEGES change{1, {{{}, SE_PRIVILEGE_ENABLED}}};
    // The adjustment also succeeds when the token lacks the privilege; only the last error tells.
    return LookupPrivilegeValueA(nullptr, name, &change.Privileges[0].Luid) &&
           AdjustTokenPrivileges(token, FALSE, &change, 0, nullptr, nullptr) && GetLastError() == ERROR_SUCCESS;
}

}  // namespace ksr
