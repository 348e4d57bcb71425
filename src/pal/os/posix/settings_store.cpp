// A key is a folder below $KSR_HOME/settings, and a value a file <name>.value in it that holds the bare bytes.
#include "pal/os/settings_store.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <ranges>

#include "pal/os/posix/home.h"
#include "pal/text.h"

namespace ksr {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kValueSuffix = ".value";

// Lower case, with %XX for everything that could mean something in a path.
std::string escaped(std::string_view name) {
    std::string text;
    for (const char c : palStrToLower(name)) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
        text += plain ? std::string(1, c) : '%' + palToHex(viewOf(&c, 1));
    }
    return text;
}

std::string unescaped(std::string_view text) {
    std::string name;
    for (size_t i = 0; i < text.size(); ++i) {
        const auto byte = text[i] == '%' ? palFromHex(text.substr(i + 1, 2)) : std::nullopt;
        name += byte ? textOf(*byte) : text.substr(i, 1);
        if (byte) i += 2;
    }
    return name;
}

fs::path folderOf(std::string_view key) {
    fs::path folder = osHome() / "settings";
    for (const auto step : std::views::split(key, '\\')) folder /= escaped({step.begin(), step.end()});
    return folder;
}

fs::path fileOf(std::string_view key, std::string_view name) {
    return folderOf(key) / escaped(name).append(kValueSuffix);
}

// The entries of a key's folder that have that type and end in that suffix, without it.
Result<std::vector<std::string>> namesIn(std::string_view key, fs::file_type type, std::string_view suffix) {
    std::error_code error;
    const fs::directory_iterator entries(folderOf(key), error);
    if (error) return palFail(PAL_STATUS_OPEN_FAILED);
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : entries) {
        const std::string name = entry.path().filename();
        if (entry.status(error).type() != type || !name.ends_with(suffix)) continue;
        names.push_back(unescaped(name.substr(0, name.size() - suffix.size())));
    }
    std::ranges::sort(names);
    return names;
}

}  // namespace

std::optional<SecretBytes> osSettingRead(std::string_view key, std::string_view name) {
    const Descriptor file(open(fileOf(key, name).c_str(), O_RDONLY | O_CLOEXEC));
    struct stat facts{};
    if (!file.valid() || fstat(file.get(), &facts) != 0) return std::nullopt;
    SecretBytes value(static_cast<size_t>(facts.st_size));
    if (read(file.get(), value.data(), value.size()) != facts.st_size) return std::nullopt;
    return value;
}

PalStatus osSettingWrite(std::string_view key, std::string_view name, SettingType type, ByteView data) {
    const fs::path folder = folderOf(key);
    if (!osMakePrivateFolder(folder)) return palFail(PAL_STATUS_OPEN_FAILED);
    std::string draft = folder / "draft.XXXXXX";
    const Descriptor file(mkostemp(draft.data(), O_CLOEXEC));
    if (!file.valid()) return palFail(PAL_STATUS_WRITE_FAILED);
    // Numbers come by the hundred and have defaults; what else is stored may be a key that exists nowhere else.
    const bool written = file.writeAll(data) && (type == SettingType::Dword || fdatasync(file.get()) == 0);
    if (!written || rename(draft.c_str(), fileOf(key, name).c_str()) != 0) {
        unlink(draft.c_str());
        return palFail(PAL_STATUS_WRITE_FAILED);
    }
    return PAL_STATUS_SUCCESS;
}

PalStatus palRegDeleteValue(std::string_view key, std::string_view name) {
    if (!palRegKeyExists(key)) return palFail(PAL_STATUS_OPEN_FAILED);
    std::error_code error;
    fs::remove(fileOf(key, name), error);
    return error ? palFail(PAL_STATUS_OS_ERROR) : PAL_STATUS_SUCCESS;
}

bool palRegKeyExists(std::string_view key) {
    std::error_code error;
    return is_directory(folderOf(key), error);
}

PalStatus palRegCreateKey(std::string_view key, KeyAccess) {
    return osMakePrivateFolder(folderOf(key)) ? PAL_STATUS_SUCCESS : palFail(PAL_STATUS_OPEN_FAILED);
}

PalStatus palRegDeleteKey(std::string_view key) {
    if (key.empty()) return palFail(PAL_STATUS_INVALID_PARAMETER);
    const auto subKeys = palRegEnumKey(key);
    if (!subKeys.ok() || !subKeys->empty()) return palFail(PAL_STATUS_OS_ERROR);
    std::error_code error;
    remove_all(folderOf(key), error);
    return error ? palFail(PAL_STATUS_OS_ERROR) : PAL_STATUS_SUCCESS;
}

Result<std::vector<std::string>> palRegEnumKey(std::string_view key) {
    return namesIn(key, fs::file_type::directory, "");
}

Result<std::vector<std::string>> palRegEnumValue(std::string_view key) {
    return namesIn(key, fs::file_type::regular, kValueSuffix);
}

}  // namespace ksr
