#include "pal/os/code_page.h"

#include <windows.h>

namespace ksr {

std::optional<WideString> osWiden(std::string_view text) {
    WideString wide(text.size(), 0);
    if (text.empty()) return wide;
    const int size = static_cast<int>(text.size());
    wide.resize(MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text.data(), size, wide.data(), size));
    if (wide.empty()) return std::nullopt;
    return wide;
}

std::optional<std::string> osNarrow(WideStringView text) {
    constexpr size_t kMostBytesPerUnit = 4;
    std::string narrow(text.size() * kMostBytesPerUnit, 0);
    if (text.empty()) return narrow;
    narrow.resize(WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), narrow.data(),
                                      static_cast<int>(narrow.size()), nullptr, nullptr));
    // Windows puts a look-alike or a question mark in the place of a character that the code page lacks.
    if (osWiden(narrow) != text) return std::nullopt;
    return narrow;
}

std::filesystem::path palPathOf(std::string_view text) { return osWiden(text).value_or(L""); }
std::string palPathText(const std::filesystem::path& path) { return osNarrow(path.native()).value_or(""); }

}  // namespace ksr
