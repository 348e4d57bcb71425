#include "pal/text.h"

#include <charconv>
#include <cstdio>

#include "pal/os/code_page.h"

namespace ksr {
namespace {

constexpr std::string_view kWhiteSpace = " \t\n\v\f\r";

char lowerCase(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

template <class Char>
bool copyTerminated(std::span<Char> destination, std::basic_string_view<Char> text) {
    const bool fits = text.size() < destination.size();
    if (!destination.empty()) destination[fits ? text.copy(destination.data(), text.size()) : 0] = 0;
    return fits;
}

template <class Text>
Result<Text> ifItFits(std::optional<Text> converted, size_t capacity) {
    if (!converted || converted->size() >= capacity) return palFail(PAL_STATUS_INVALID_PARAMETER);
    return std::move(*converted);
}

}  // namespace

std::string palStrToLower(std::string_view text) {
    std::string lower(text);
    std::ranges::transform(lower, lower.begin(), lowerCase);
    return lower;
}

bool palStrIEquals(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, {}, lowerCase, lowerCase);
}

bool palStrIStartsWith(std::string_view text, std::string_view prefix) {
    return palStrIEquals(text.substr(0, prefix.size()), prefix);
}

bool palStrIEndsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && palStrIEquals(text.substr(text.size() - suffix.size()), suffix);
}

std::string_view palStrInField(ByteView field) {
    const std::string_view text = textOf(field);
    return text.substr(0, text.find('\0'));
}

bool palStrCopy(std::span<char> destination, std::string_view text) { return copyTerminated(destination, text); }
bool palStrCopy(std::span<KsrWideChar> destination, WideStringView text) { return copyTerminated(destination, text); }

std::string palFormatList(const char* format, va_list arguments) {
    va_list measured;
    va_copy(measured, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, measured);
    va_end(measured);
    if (length <= 0) return {};
    std::string text(static_cast<size_t>(length), '\0');
    std::vsnprintf(text.data(), text.size() + 1, format, arguments);
    return text;
}

std::string palFormat(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    std::string text = palFormatList(format, arguments);
    va_end(arguments);
    return text;
}

int palSprintf(std::span<char> destination, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const std::string text = palFormatList(format, arguments);
    va_end(arguments);
    return palStrCopy(destination, text) ? static_cast<int>(text.size()) : -1;
}

std::string palToHex(ByteView bytes) {
    constexpr std::string_view kDigits = "0123456789ABCDEF";
    std::string digits;
    for (const uint8_t byte : bytes) digits += {kDigits[byte >> 4], kDigits[byte & 0xF]};
    return digits;
}

std::optional<Bytes> palFromHex(std::string_view digits) {
    if (digits.size() % 2 != 0) return std::nullopt;
    Bytes bytes(digits.size() / 2);
    for (size_t i = 0; i < bytes.size(); ++i) {
        const char* const pair = &digits[2 * i];
        if (std::from_chars(pair, pair + 2, bytes[i], 16).ptr != pair + 2) return std::nullopt;
    }
    return bytes;
}

Result<WideString> palStrToWide(std::string_view text, size_t capacity) { return ifItFits(osWiden(text), capacity); }
Result<std::string> palWideToStr(WideStringView text, size_t capacity) { return ifItFits(osNarrow(text), capacity); }

std::vector<std::string> palCmdLineSplit(std::string_view line, size_t limit) {
    std::vector<std::string> words;
    if (limit > 0) words.emplace_back("app.exe");
    size_t start = line.find_first_not_of(kWhiteSpace);
    while (start != line.npos && words.size() < limit) {
        const bool quoted = line[start] == '"';
        if (quoted) ++start;
        const size_t end = std::min(line.find_first_of(quoted ? "\"" : kWhiteSpace, start), line.size());
        words.emplace_back(line.substr(start, end - start));
        start = line.find_first_not_of(kWhiteSpace, end + 1);
    }
    return words;
}

}  // namespace ksr
