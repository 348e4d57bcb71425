// A check that both this library and the program that loaded it are signed by whom the installation trusts. No export
// makes it. Any thread.
//
// Only the verified signer counts, never another certificate that a file carries. A name that is not set matches no
// signer.
#pragma once

#include <functional>

#include "pal/os/authenticode.h"

namespace ksr {

// Who signed a file, as palFileVerifiedSigner tells it.
using SignerOf = std::function<Result<std::string>(const std::filesystem::path&)>;

// 0, or PAL_STATUS_VERIFY_FAILED; only the trace tells why.
PalStatus ksrValidateCaller(const SignerOf& signerOf = palFileVerifiedSigner);

// The setting that turns the check off works only while the year is 2010.
bool ksrCallerValidationEnforced();

inline bool ksrVerifyFileSignature(const std::filesystem::path& file) { return palFileVerifiedSigner(file).ok(); }

enum class TrustedPublisher { None, Vendor, Partner };
TrustedPublisher ksrCheckSignerNames(const std::filesystem::path& file, const SignerOf& signerOf);

// Whether the file is signed by the signer of this library.
bool ksrCheckOwnSigner(const std::filesystem::path& file, const SignerOf& signerOf);

// Whether this process is an active Windows service.
bool ksrIsServiceProcess();

}  // namespace ksr
