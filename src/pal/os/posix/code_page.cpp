#include "pal/os/code_page.h"

#include <iconv.h>

namespace ksr {
namespace {

template <class To, class From>
std::optional<To> convert(From text, const char* toEncoding, const char* fromEncoding) {
    constexpr size_t kMostUnitsPerUnit = 3;  // UTF-8 bytes for one UTF-16 unit
    To converted(text.size() * kMostUnitsPerUnit, 0);
    if (text.empty()) return converted;

    const iconv_t converter = iconv_open(toEncoding, fromEncoding);
    if (converter == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    char* input = const_cast<char*>(reinterpret_cast<const char*>(text.data()));
    char* output = reinterpret_cast<char*>(converted.data());
    size_t inputLeft = text.size() * sizeof text[0];
    size_t outputLeft = converted.size() * sizeof converted[0];
    const size_t inexact = iconv(converter, &input, &inputLeft, &output, &outputLeft);
    iconv_close(converter);

    if (inexact != 0) return std::nullopt;
    converted.resize(converted.size() - outputLeft / sizeof converted[0]);
    return converted;
}

}  // namespace

std::optional<WideString> osWiden(std::string_view text) { return convert<WideString>(text, "UTF-16LE", "UTF-8"); }
std::optional<std::string> osNarrow(WideStringView text) { return convert<std::string>(text, "UTF-8", "UTF-16LE"); }

std::filesystem::path palPathOf(std::string_view text) { return text; }
std::string palPathText(const std::filesystem::path& path) { return path.native(); }

}  // namespace ksr
