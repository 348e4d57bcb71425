// Text: what the standard library lacks. 8-bit text is in the process's code page on Windows, and UTF-8 elsewhere.
// Case is that of ASCII letters only, whatever the locale. Any thread.
#pragma once

#include <cstdarg>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ksr/types.h"
#include "pal/bytes.h"
#include "pal/result.h"

namespace ksr {

// The room for a path or a device name that comes in as wide text, terminator included.
inline constexpr size_t kPathCapacity = 260;

using WideString = std::basic_string<KsrWideChar>;
using WideStringView = std::basic_string_view<KsrWideChar>;

std::string palStrToLower(std::string_view text);
bool palStrIEquals(std::string_view a, std::string_view b);
bool palStrIStartsWith(std::string_view text, std::string_view prefix);
bool palStrIEndsWith(std::string_view text, std::string_view suffix);

// The text in a field of fixed size: up to its first NUL, or all of it.
std::string_view palStrInField(ByteView field);

// Copy with a terminator. False when that does not fit, and the destination is then left empty.
bool palStrCopy(std::span<char> destination, std::string_view text);
bool palStrCopy(std::span<KsrWideChar> destination, WideStringView text);

[[gnu::format(printf, 1, 2)]] std::string palFormat(const char* format, ...);
std::string palFormatList(const char* format, va_list arguments);
// The characters written, or -1 and an empty destination when they and the terminator do not fit.
[[gnu::format(printf, 2, 3)]] int palSprintf(std::span<char> destination, const char* format, ...);

// Two upper-case digits a byte.
std::string palToHex(ByteView bytes);
// Takes either case. Nothing for an odd length or any other character.
std::optional<Bytes> palFromHex(std::string_view digits);

// `capacity` is that of the field that the result is meant for, terminator included. PAL_STATUS_INVALID_PARAMETER for
// text that does not fit it, or that the other form cannot express: a name is never cut or changed into another name.
Result<WideString> palStrToWide(std::string_view text, size_t capacity = SIZE_MAX);
Result<std::string> palWideToStr(WideStringView text, size_t capacity = SIZE_MAX);

// "app.exe", then the words of the line; one that begins with a double quote runs to the next. At most `limit` in all.
std::vector<std::string> palCmdLineSplit(std::string_view line, size_t limit);

}  // namespace ksr
