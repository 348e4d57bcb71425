// Settings: named values under keys such as SOFTWARE\Kestrune\ksn130. On Windows they are in the local-machine hive of
// the registry, elsewhere in files under $KSR_HOME. Names ignore case. Any thread may use them; nothing is cached.
//
// Every setting has a default, and a missing key or value is never an error. Declare a setting once, beside the code
// that it steers:
//
//     constexpr DwordSetting kFingerThreshold{kSensorKey, "WOVARthresh", 512};
//     ... kFingerThreshold.read() ...
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "pal/bytes.h"
#include "pal/result.h"
#include "pal/secret.h"

namespace ksr {

inline constexpr std::string_view kRootKey = R"(SOFTWARE\Kestrune)";
inline constexpr std::string_view kSensorKey = R"(SOFTWARE\Kestrune\ksn130)";

uint32_t palRegReadDword(std::string_view key, std::string_view name, uint32_t fallback);
std::string palRegReadString(std::string_view key, std::string_view name, std::string_view fallback = {});
// Binary values are often keys, so they come in memory that is wiped.
SecretBytes palRegReadBinary(std::string_view key, std::string_view name, ByteView fallback = {});

// These create the key when it is missing. PAL_STATUS_OPEN_FAILED when they cannot, or PAL_STATUS_WRITE_FAILED.
PalStatus palRegWriteDword(std::string_view key, std::string_view name, uint32_t value);
PalStatus palRegWriteString(std::string_view key, std::string_view name, std::string_view text);
PalStatus palRegWriteBinary(std::string_view key, std::string_view name, ByteView data);

// A missing value is no error; a missing key is PAL_STATUS_OPEN_FAILED.
PalStatus palRegDeleteValue(std::string_view key, std::string_view name);
bool palRegKeyExists(std::string_view key);

enum class KeyAccess { Inherited, AdministratorsOnly };
// Creates the key and its parents, or fails with PAL_STATUS_OPEN_FAILED. An empty path is no error.
PalStatus palRegCreateKey(std::string_view key, KeyAccess access = KeyAccess::Inherited);
// Deletes a key that has no sub-keys, with its values. PAL_STATUS_INVALID_PARAMETER for an empty path.
PalStatus palRegDeleteKey(std::string_view key);

// The names directly under a key; where settings are files, in lower case. PAL_STATUS_OPEN_FAILED for a missing key.
Result<std::vector<std::string>> palRegEnumKey(std::string_view key);
Result<std::vector<std::string>> palRegEnumValue(std::string_view key);

struct SettingsKeyInfo {
    size_t subKeyCount;
    size_t longestSubKeyName;
    size_t valueCount;
    size_t longestValueName;
    size_t longestValueData;
};
Result<SettingsKeyInfo> palRegQueryKeyInfo(std::string_view key);

struct DwordSetting {
    std::string_view key;
    std::string_view name;
    uint32_t fallback;

    uint32_t read() const { return palRegReadDword(key, name, fallback); }
    PalStatus write(uint32_t value) const { return palRegWriteDword(key, name, value); }
};

struct StringSetting {
    std::string_view key;
    std::string_view name;
    std::string_view fallback;

    std::string read() const { return palRegReadString(key, name, fallback); }
    PalStatus write(std::string_view text) const { return palRegWriteString(key, name, text); }
};

struct BinarySetting {
    std::string_view key;
    std::string_view name;
    ByteView fallback;

    SecretBytes read() const { return palRegReadBinary(key, name, fallback); }
    // For a key or a constant: a value that is not as long as the default is ignored.
    SecretBytes readExact() const {
        SecretBytes value = read();
        return value.size() == fallback.size() ? value : secretCopyOf(fallback);
    }
    PalStatus write(ByteView data) const { return palRegWriteBinary(key, name, data); }
};

}  // namespace ksr
