// Checks of code signatures, for files and processes that the library is about to trust. Any thread.
//
// An untrusted signature is PAL_STATUS_VERIFY_FAILED. Another signer than the vendor, or a module or service that
// cannot be found, is PAL_STATUS_OS_ERROR.
#pragma once

#include "pal/os/authenticode.h"
#include "pal/os/module.h"

namespace ksr {

PalStatus palFileVerifySignature(const std::filesystem::path& file);
PalStatus palFileSignerMatches(const std::filesystem::path& file);

// Trusted, and signed by the vendor.
PalStatus palFileCheckSigner(const std::filesystem::path& file);
PalStatus palModuleCheckSigner(const Module& module);

// Trusted, whoever signed: a loaded module, a process's program, the companion service's program.
PalStatus palModuleVerifySignature(const std::string& name);
PalStatus palProcessVerifySignature(uint32_t processId);
PalStatus palServiceVerifySignature();

}  // namespace ksr
