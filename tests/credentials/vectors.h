// The files in data/, and what they were made with. data/open-with-openssl opens them without the library.
#pragma once

#include "ksr/credentials/sso_capsule.h"
#include "ksr/credentials/sso_settings.h"
#include "pal/file.h"
#include "pal/os/process.h"
#include "tests/support/status.h"

namespace ksr::test {

inline constexpr std::string_view kVectorPayload = "correct horse staple";
inline constexpr LocalTime kVectorTime{2026, 6, 15, 12, 30, 0};
inline constexpr std::string_view kVectorUserData = "thirty-two bytes of sign-on data";  // sealed at time 1000
inline constexpr std::string_view kVectorBinding = "session 7";

inline SystemUuid vectorMachine() { return ByteReader(Bytes(16, 0xA5)).array<16>(); }

inline void useVectorConstants() {
    ASSERT_OK(kSsoPasswordSetting.write(Bytes(32, 0x11)));
    ASSERT_OK(kSsoIvSetting.write(Bytes(16, 0x22)));
    ASSERT_OK(kSsoUserDataSetting.write(Bytes(32, 0x33)));
}

inline Bytes dataFile(const char* name) {
    return *palFileReadAll(palPathText(palGetModuleFileName().parent_path() / "credentials" / name));
}

inline RsaKeyPair vectorKeys() {
    useVectorConstants();
    return *scsSsoUnlockKeyRecord(ByteReader(dataFile("key_record.bin")).array<sizeof(SsoKeyRecord)>(),
                                  vectorMachine());
}

}  // namespace ksr::test
