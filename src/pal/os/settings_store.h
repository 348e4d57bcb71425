// Where settings are kept. Each system also implements the operations of pal/settings.h on whole keys. Any thread.
#pragma once

#include "pal/settings.h"

namespace ksr {

enum class SettingType { Dword, Text, Binary };

// The bytes of a value of any type, or nothing when it cannot be read.
std::optional<SecretBytes> osSettingRead(std::string_view key, std::string_view name);
// A reader sees the old value or the new one, never a mixture.
PalStatus osSettingWrite(std::string_view key, std::string_view name, SettingType type, ByteView data);

}  // namespace ksr
