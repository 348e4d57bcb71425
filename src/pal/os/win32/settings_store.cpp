#include "pal/os/settings_store.h"

#include "pal/os/win32/security.h"

namespace ksr {
namespace {

using Key = Owned<HKEY, RegCloseKey>;

Key openKey(std::string_view path, REGSAM access) {
    HKEY key = nullptr;
    const LSTATUS result = RegOpenKeyExA(HKEY_LOCAL_MACHINE, std::string(path).c_str(), 0, access, &key);
    return Key(result == ERROR_SUCCESS ? key : nullptr);
}

Key createKey(std::string_view path, REGSAM access, SECURITY_ATTRIBUTES* security = nullptr) {
    HKEY key = nullptr;
    const LSTATUS result = RegCreateKeyExA(HKEY_LOCAL_MACHINE, std::string(path).c_str(), 0, nullptr,
                                           REG_OPTION_NON_VOLATILE, access, security, &key, nullptr);
    return Key(result == ERROR_SUCCESS ? key : nullptr);
}

DWORD registryType(SettingType type) {
    if (type == SettingType::Dword) return REG_DWORD;
    return type == SettingType::Text ? REG_SZ : REG_BINARY;
}

// `enumerate` is RegEnumKeyExA or RegEnumValueA, which begin with the same arguments.
template <class Enumerate>
Result<std::vector<std::string>> namesIn(std::string_view path, Enumerate enumerate) {
    constexpr DWORD kNameCapacity = 16384;  // the registry's limit
    const Key key = openKey(path, KEY_READ);
    if (!key) return palFail(PAL_STATUS_OPEN_FAILED);
    std::vector<std::string> names;
    std::string name(kNameCapacity, 0);
    for (DWORD index = 0;; ++index) {
        DWORD length = kNameCapacity;
        const LSTATUS result = enumerate(key.get(), index, name.data(), &length, nullptr, nullptr, nullptr, nullptr);
        if (result == ERROR_NO_MORE_ITEMS) return names;
        if (result != ERROR_SUCCESS) return palFail(PAL_STATUS_OS_ERROR);
        names.push_back(name.substr(0, length));
    }
}

}  // namespace

std::optional<SecretBytes> osSettingRead(std::string_view path, std::string_view name) {
    constexpr DWORD kUsualSize = 64;
    const Key key = openKey(path, KEY_READ);
    if (!key) return std::nullopt;
    SecretBytes value;
    DWORD size = kUsualSize;
    LSTATUS result = ERROR_MORE_DATA;
    while (result == ERROR_MORE_DATA) {
        value.resize(size);
        result = RegQueryValueExA(key.get(), std::string(name).c_str(), nullptr, nullptr, value.data(), &size);
    }
    if (result != ERROR_SUCCESS) return std::nullopt;
    value.resize(size);
    return value;
}

PalStatus osSettingWrite(std::string_view path, std::string_view name, SettingType type, ByteView data) {
    const Key key = createKey(path, KEY_WRITE);
    if (!key) return palFail(PAL_STATUS_OPEN_FAILED);
    const LSTATUS result = RegSetValueExA(key.get(), std::string(name).c_str(), 0, registryType(type), data.data(),
                                          static_cast<DWORD>(data.size()));
    return result == ERROR_SUCCESS ? PAL_STATUS_SUCCESS : palFail(PAL_STATUS_WRITE_FAILED);
}

PalStatus palRegDeleteValue(std::string_view path, std::string_view name) {
    const Key key = openKey(path, KEY_SET_VALUE);
    if (!key) return palFail(PAL_STATUS_OPEN_FAILED);
    const LSTATUS result = RegDeleteValueA(key.get(), std::string(name).c_str());
    const bool gone = result == ERROR_SUCCESS || result == ERROR_FILE_NOT_FOUND;
    return gone ? PAL_STATUS_SUCCESS : palFail(PAL_STATUS_OS_ERROR);
}

bool palRegKeyExists(std::string_view path) { return openKey(path, KEY_READ) != nullptr; }

PalStatus palRegCreateKey(std::string_view path, KeyAccess access) {
    if (path.empty()) return PAL_STATUS_SUCCESS;
    SecurityAttributes administrators(kAdministratorsHaveAllAccess);
    const bool restricted = access == KeyAccess::AdministratorsOnly;
    if (restricted && !administrators.descriptor()) return palFail(PAL_STATUS_OPEN_FAILED);
    const Key key = createKey(path, KEY_ALL_ACCESS, restricted ? administrators.get() : nullptr);
    return key ? PAL_STATUS_SUCCESS : palFail(PAL_STATUS_OPEN_FAILED);
}

PalStatus palRegDeleteKey(std::string_view path) {
    if (path.empty()) return palFail(PAL_STATUS_INVALID_PARAMETER);
    const LSTATUS result = RegDeleteKeyA(HKEY_LOCAL_MACHINE, std::string(path).c_str());
    return result == ERROR_SUCCESS ? PAL_STATUS_SUCCESS : palFail(PAL_STATUS_OS_ERROR);
}

Result<std::vector<std::string>> palRegEnumKey(std::string_view path) { return namesIn(path, RegEnumKeyExA); }
Result<std::vector<std::string>> palRegEnumValue(std::string_view path) { return namesIn(path, RegEnumValueA); }

}  // namespace ksr
