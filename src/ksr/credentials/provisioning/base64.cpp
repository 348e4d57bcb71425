#include "ksr/credentials/provisioning/base64.h"

namespace ksr {
namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view kLineEnd = "\r\n";
constexpr char kPad = '=';
constexpr size_t kBytesInGroup = 3;
constexpr size_t kDigitsInGroup = 4;
constexpr size_t kBytesInLine = 48;

}  // namespace

std::string ksrBase64Encode(ByteView bytes) {
    std::string text;
    for (size_t at = 0; at < bytes.size(); at += kBytesInGroup) {
        if (at != 0 && at % kBytesInLine == 0) text += kLineEnd;
        const size_t count = std::min(kBytesInGroup, bytes.size() - at);
        uint32_t group = 0;
        for (size_t i = 0; i < count; ++i) group |= uint32_t{bytes[at + i]} << (16 - 8 * i);
        for (size_t i = 0; i < kDigitsInGroup; ++i) text += i <= count ? kAlphabet[group >> (18 - 6 * i) & 63] : kPad;
    }
    return text;
}

Result<Bytes> ksrBase64Decode(std::string_view text) {
    Bytes bytes;
    for (size_t at = 0; (at = text.find_first_not_of(kLineEnd, at)) != text.npos; at += kDigitsInGroup) {
        std::string_view digits = text.substr(at, kDigitsInGroup);
        if (digits.size() != kDigitsInGroup) return palFail(KSR_STATUS_SERVICE_EXCHANGE_FAILED);
        while (digits.size() > 2 && digits.back() == kPad) digits.remove_suffix(1);

        uint32_t group = 0;
        for (size_t i = 0; i < digits.size(); ++i) {
            const size_t value = kAlphabet.find(digits[i]);
            if (value == kAlphabet.npos) return palFail(KSR_STATUS_SERVICE_EXCHANGE_FAILED);
            group |= static_cast<uint32_t>(value) << (18 - 6 * i);
        }
        for (size_t i = 0; i + 1 < digits.size(); ++i) bytes.push_back(static_cast<uint8_t>(group >> (16 - 8 * i)));
        if (digits.size() < kDigitsInGroup) break;
    }
    return bytes;
}

}  // namespace ksr
