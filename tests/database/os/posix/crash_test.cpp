#include <csignal>
#include <filesystem>

#include "tests/database/fixture.h"

namespace ksr::test {
namespace {

void storeUserAndDie() {
    Library library;
    addUser(openAppStorage(openDatabase(library.client)), "ann");
    std::raise(SIGKILL);
}

TEST(HostDatabaseDeathTest, ClosedUserOutlivesItsProcess) {
    EXPECT_EXIT(storeUserAndDie(), testing::KilledBySignal(SIGKILL), "");
    Library library;
    EXPECT_EQ(userNames(openAppStorage(openDatabase(library.client))), Names{"ann"});

    using std::filesystem::perms;
    EXPECT_EQ(std::filesystem::status("db").permissions(), perms::owner_read | perms::owner_write);
}

}  // namespace
}  // namespace ksr::test
