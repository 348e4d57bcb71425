#include "pal/signature.h"

#include "pal/installation.h"
#include "pal/os/process.h"

namespace ksr {

PalStatus palFileVerifySignature(const std::filesystem::path& file) { return palFileVerifiedSigner(file).status(); }

PalStatus palFileSignerMatches(const std::filesystem::path& file) {
    return palFileCheckSigner(file) == PAL_STATUS_SUCCESS ? PAL_STATUS_SUCCESS : PAL_STATUS_OS_ERROR;
}

PalStatus palFileCheckSigner(const std::filesystem::path& file) {
    constexpr size_t kComparedLength = 21;
    PAL_TRY_ASSIGN(const std::string signer, palFileVerifiedSigner(file));
    const bool vendor = !signer.empty() && signer.substr(0, kComparedLength) == kSignerName.substr(0, kComparedLength);
    return vendor ? PAL_STATUS_SUCCESS : palFail(PAL_STATUS_OS_ERROR);
}

PalStatus palModuleCheckSigner(const Module& module) {
    const std::filesystem::path file = module.file();
    return file.empty() ? palFail(PAL_STATUS_OS_ERROR) : palFileCheckSigner(file);
}

PalStatus palModuleVerifySignature(const std::string& name) {
    const auto module = palFindLoadedLibrary(name);
    return module ? palFileVerifySignature(module->file()) : palFail(PAL_STATUS_OS_ERROR);
}

PalStatus palProcessVerifySignature(uint32_t processId) {
    const auto file = palProcessGetImagePath(processId);
    return file.ok() ? palFileVerifySignature(*file) : palFail(PAL_STATUS_VERIFY_FAILED);
}

PalStatus palServiceVerifySignature() {
    PAL_TRY_ASSIGN(const auto file, palServiceGetBinaryPath(std::string(kCompanionService)));
    return palFileVerifySignature(file);
}

}  // namespace ksr
