// A running library, and short forms of the database calls that fail the test when the call does.
#pragma once

#include <string>
#include <vector>

#include "pal/bytes.h"
#include "tests/support/library.h"

namespace ksr::test {

using OpenCall = PalStatus (*)(KsrHandle, KsrHandle*);
using SetCall = PalStatus (*)(KsrHandle, uint32_t, const uint8_t*, uint32_t);
using GetCall = PalStatus (*)(KsrHandle, uint32_t, uint8_t**, uint32_t*);
using Names = std::vector<std::string>;

inline KsrHandle opened(OpenCall call, KsrHandle parent) {
    KsrHandle handle = 0;
    EXPECT_OK(call(parent, &handle));
    return handle;
}

inline PalStatus set(SetCall call, KsrHandle object, uint32_t tag, std::string_view data) {
    return call(object, tag, viewOf(data).data(), static_cast<uint32_t>(data.size()));
}

// The item, or "status <number>".
inline std::string get(GetCall call, KsrHandle object, uint32_t tag) {
    uint8_t* data = nullptr;
    uint32_t length = 0;
    if (const PalStatus status = call(object, tag, &data, &length)) return "status " + std::to_string(status);
    std::string item(textOf(viewOf(data, length)));
    ::ksrBufferFree(data);
    return item;
}

inline KsrHandle openDatabase(KsrHandle client, const char* locator = "file://db") {
    KsrHandle database = 0;
    EXPECT_OK(::ksrDatabaseOpenA(client, locator, &database));
    return database;
}

inline KsrHandle openAppStorage(KsrHandle database, const char* name = "app") {
    KsrHandle appStorage = 0;
    EXPECT_OK(::ksrDatabaseCreateAppStorage(database, name, 0, &appStorage));
    return appStorage;
}

// With its name as item 1, and still open.
inline KsrHandle newUser(KsrHandle appStorage, std::string_view name) {
    const KsrHandle user = opened(::ksrDatabaseCreateUser, appStorage);
    EXPECT_OK(set(::ksrDatabaseSetUserData, user, 1, name));
    return user;
}

inline void addUser(KsrHandle appStorage, std::string_view name) {
    EXPECT_OK(::ksrDatabaseCloseUser(newUser(appStorage, name)));
}

inline Names userNames(KsrHandle appStorage) {
    Names names;
    KsrHandle user = 0;
    PalStatus status = ::ksrDatabaseOpenFirstUser(appStorage, &user);
    for (; status == PAL_STATUS_SUCCESS; status = ::ksrDatabaseOpenNextUser(appStorage, &user)) {
        names.push_back(get(::ksrDatabaseGetUserData, user, 1));
        EXPECT_OK(::ksrDatabaseCloseUser(user));
    }
    EXPECT_EQ(status, DSS_STATUS_NO_MORE_USERS);
    return names;
}

}  // namespace ksr::test
