// The system's encoding of 8-bit text: the process's code page on Windows, UTF-8 elsewhere. Any thread.
#pragma once

#include <filesystem>

#include "pal/text.h"

namespace ksr {

// Nothing when the text is malformed, or holds a character that the other form lacks.
std::optional<WideString> osWiden(std::string_view text);
std::optional<std::string> osNarrow(WideStringView text);

// Paths to and from 8-bit text, empty when there is no such form. Left to itself, std::filesystem assumes UTF-8 on
// Windows too.
std::filesystem::path palPathOf(std::string_view text);
std::string palPathText(const std::filesystem::path& path);

}  // namespace ksr
