#include "pal/settings.h"

#include "pal/os/settings_store.h"
#include "pal/text.h"

namespace ksr {
namespace {

std::optional<SecretBytes> readValue(std::string_view key, std::string_view name) {
    std::optional<SecretBytes> value = osSettingRead(key, name);
    if (!value) palTrace(PAL_TRACE_LEVEL_VERBOSE);
    return value;
}

size_t longest(const std::vector<std::string>& names) {
    size_t length = 0;
    for (const std::string& name : names) length = std::max(length, name.size());
    return length;
}

}  // namespace

uint32_t palRegReadDword(std::string_view key, std::string_view name, uint32_t fallback) {
    const auto value = readValue(key, name);
    if (!value || value->size() > sizeof fallback) return fallback;
    // A shorter value replaces only the low bytes.
    Bytes number = ByteWriter().u32(fallback).take();
    storeBytes(number, 0, *value);
    return loadU32(number, 0);
}

std::string palRegReadString(std::string_view key, std::string_view name, std::string_view fallback) {
    const auto value = readValue(key, name);
    return std::string(value ? palStrInField(*value) : fallback);
}

SecretBytes palRegReadBinary(std::string_view key, std::string_view name, ByteView fallback) {
    auto value = readValue(key, name);
    return value ? std::move(*value) : secretCopyOf(fallback);
}

PalStatus palRegWriteDword(std::string_view key, std::string_view name, uint32_t value) {
    return osSettingWrite(key, name, SettingType::Dword, ByteWriter().u32(value).take());
}

PalStatus palRegWriteString(std::string_view key, std::string_view name, std::string_view text) {
    return osSettingWrite(key, name, SettingType::Text, SecretWriter().text(text).u8(0).take());
}

PalStatus palRegWriteBinary(std::string_view key, std::string_view name, ByteView data) {
    return osSettingWrite(key, name, SettingType::Binary, data);
}

Result<SettingsKeyInfo> palRegQueryKeyInfo(std::string_view key) {
    PAL_TRY_ASSIGN(const auto subKeys, palRegEnumKey(key));
    PAL_TRY_ASSIGN(const auto values, palRegEnumValue(key));
    size_t longestData = 0;
    for (const std::string& name : values) longestData = std::max(longestData, palRegReadBinary(key, name).size());
    return SettingsKeyInfo{subKeys.size(), longest(subKeys), values.size(), longest(values), longestData};
}

}  // namespace ksr
