#include "pal/os/authenticode.h"

#include <windows.h>

#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

#include "pal/os/module.h"
#include "pal/text.h"

namespace ksr {
namespace {

// The first certificate of the first signer's chain is the one that was verified.
Result<std::string> signerName(const Module& wintrust, HANDLE verification) {
    const auto crypt32 = palLoadSystemLibrary("Crypt32.dll");
    const auto nameOf = crypt32 ? crypt32->function<decltype(CertGetNameStringW)>("CertGetNameStringW") : nullptr;
    const auto dataOf = wintrust.function<decltype(WTHelperProvDataFromStateData)>("WTHelperProvDataFromStateData");
    const auto signerOf = wintrust.function<decltype(WTHelperGetProvSignerFromChain)>("WTHelperGetProvSignerFromChain");
    if (!nameOf || !dataOf || !signerOf) return palFail(PAL_STATUS_VERIFY_FAILED);

    CRYPT_PROVIDER_DATA* const data = dataOf(verification);
    const CRYPT_PROVIDER_SGNR* const signer = data ? signerOf(data, 0, FALSE, 0) : nullptr;
    if (!signer || signer->csCertChain == 0) return palFail(PAL_STATUS_VERIFY_FAILED);
    wchar_t name[256]{};
    nameOf(signer->pasCertChain[0].pCert, CERT_NAME_FRIENDLY_DISPLAY_TYPE, 0, nullptr, name, std::size(name));
    return palWideToStr(name).valueOr("");
}

}  // namespace

Result<std::string> palFileVerifiedSigner(const std::filesystem::path& file) {
    const auto wintrust = palLoadSystemLibrary("Wintrust.dll");
    const auto verify = wintrust ? wintrust->function<decltype(WinVerifyTrust)>("WinVerifyTrust") : nullptr;
    if (!verify) return palFail(PAL_STATUS_VERIFY_FAILED);

    WINTRUST_FILE_INFO subject{sizeof subject, file.c_str()};
    WINTRUST_DATA request{sizeof request};
    request.dwUIChoice = WTD_UI_NONE;
    request.fdwRevocationChecks = WTD_REVOKE_NONE;  // people log in where there is no network
    request.dwProvFlags = WTD_SAFER_FLAG | WTD_REVOCATION_CHECK_NONE;
    request.dwUnionChoice = WTD_CHOICE_FILE;
    request.pFile = &subject;
    request.dwStateAction = WTD_STATEACTION_VERIFY;
    GUID policy = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    const auto noWindow = static_cast<HWND>(INVALID_HANDLE_VALUE);

    const bool trusted = verify(noWindow, &policy, &request) == ERROR_SUCCESS;
    Result<std::string> signer =
        trusted ? signerName(*wintrust, request.hWVTStateData) : palFail(PAL_STATUS_VERIFY_FAILED);
    request.dwStateAction = WTD_STATEACTION_CLOSE;
    verify(noWindow, &policy, &request);
    return signer;
}

}  // namespace ksr
