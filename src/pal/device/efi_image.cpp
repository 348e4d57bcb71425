#include "pal/device/efi_image.h"

#include "pal/os/code_page.h"
#include "pal/signature.h"

namespace ksr {

PalStatus palSensorGetEfiImage(const std::string& imageName, ByteSpan image) {
    using GetEfiImage = uint32_t KSR_CALL(const char* name, uint8_t* buffer, uint32_t size);

    // Searched for once, so that the file that is checked is the file that is loaded.
    const std::filesystem::path file = palSearchLibrary("ZebEFIResDll.dll");
    if (file.empty()) return palFail(PAL_STATUS_OS_ERROR);
    PAL_TRY(palFileCheckSigner(file));

    const auto library = palLoadLibrary(palPathText(file));
    auto* const getImage = library ? library->function<GetEfiImage>("GetEFIImage") : nullptr;
    if (!getImage) return palFail(PAL_STATUS_OS_ERROR);
    return static_cast<PalStatus>(getImage(imageName.c_str(), image.data(), static_cast<uint32_t>(image.size())));
}

}  // namespace ksr
