#include "pal/os/process.h"

#include "pal/os/code_page.h"

namespace ksr {

std::filesystem::path palGetModuleFileName() { return palProcessGetImagePath(palProcessCurrentId()).valueOr({}); }

Result<std::string> palProcessGetImageName(uint32_t processId) {
    PAL_TRY_ASSIGN(const auto path, palProcessGetImagePath(processId));
    return palPathText(path.filename());
}

}  // namespace ksr
