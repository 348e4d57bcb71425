// Who may use an object that the library creates.
#pragma once

#include "pal/os/win32/handles.h"

namespace ksr {

// In the security descriptor definition language.
inline constexpr const char* kEveryoneHasAllAccess = "D:(A;;GA;;;WD)";
inline constexpr const char* kAdministratorsHaveAllAccess = "D:(A;;GA;;;BA)";

// The attributes to create an object with. Its handle is not inherited.
class SecurityAttributes {
public:
    explicit SecurityAttributes(const char* definition);

    // Without a descriptor the object gets the process's default access.
    SECURITY_ATTRIBUTES* get() { return &attributes_; }
    PSECURITY_DESCRIPTOR descriptor() const { return descriptor_.get(); }

private:
    Owned<HLOCAL, LocalFree> descriptor_;
    SECURITY_ATTRIBUTES attributes_{sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
};

// Lets processes of low integrity write to a kernel object.
bool palSecuritySetLowIntegrity(HANDLE object);

// Enables a privilege that the process holds, such as "SeDebugPrivilege".
bool palPrivilegeEnable(const char* name);

}  // namespace ksr
