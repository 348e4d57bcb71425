// Databases in host files, through the exports.

#include <thread>

#include "dss/database.h"
#include "dss/fss/page.h"
#include "dss/opened.h"
#include "ksr/crypto.h"
#include "pal/file.h"
#include "pal/text.h"
#include "tests/database/fixture.h"
#include "tests/support/sandbox.h"
#include "tests/support/test_clock.h"

namespace ksr::test {
namespace {

class Database : public testing::Test {
protected:
    void reopen() {
        EXPECT_OK(::ksrDatabaseClose(database));
        database = openDatabase(library.client);
        app = openAppStorage(database);
    }

    Library library;
    KsrHandle database = openDatabase(library.client);
    KsrHandle app = openAppStorage(database);
    KsrHandle unused = 0;
};

constexpr size_t kKindAt = 2;
constexpr size_t kNameAt = 16;

std::string pageOf(std::string hex) {
    std::erase(hex, ' ');
    hex.resize(2 * kFssPageSize, 'F');
    return hex;
}

// The check values were computed apart, with zlib.
TEST(DatabaseBytes, FreshVolumeAndFirstRecord) {
    TestClock clock(0);
    clock.setSecondsSince1970(0x11223344);
    Library library;
    const KsrHandle user = opened(::ksrDatabaseCreateUser, openAppStorage(openDatabase(library.client)));
    ASSERT_OK(set(::ksrDatabaseSetUserData, user, 7, "abc"));
    ASSERT_OK(::ksrDatabaseCloseUser(user));

    std::map<uint32_t, std::string> expected{
        {0, "FFFFFFFFFFFFFFFF FFFFFFFF FF 0E 0000 FF 01 04 0001 02 01 0000"},
        {1, "01 FF 01 00 529AA402 44332211 FFFF0000 6462726F6F74000000000000 0100 0100"},
        {2, "01 FF 01 00 BADF7C5A 44332211 FFFF0000 617070000000000000000000 0200 0100"},
        {3, "01 FF 01 00 914A87ED 44332211 FFFF0000 310000000000000000000000 0300 0200"},
        {4,
         "01 FF 02 01 C143337E 44332211 27000000 302E64617400000000000000 0400 0300"
         "03000000 04000000 01000000 05000000 04000000 07000000 06000000 07000000 616263 C2412435"},
    };
    for (uint32_t block = 1; block < 32; ++block) expected[block * 512] = std::string(36, 'F') + "04 0001 02 01 0000";

    const Bytes image = *palFileReadAll("db");
    ASSERT_EQ(image.size(), 0x400000u);
    for (uint32_t page = 0; page < 32 * 512; ++page) {
        ASSERT_EQ(palToHex(slice(image, page * kFssPageSize, kFssPageSize)), pageOf(expected[page])) << page;
    }
}

TEST_F(Database, ClosingAParentStoresAllThatIsOpenBelowIt) {
    const KsrHandle user = newUser(app, "ann");
    const KsrHandle stored = opened(::ksrDatabaseCreateTemplate, user);
    const KsrHandle storage = opened(::ksrDatabaseCreateStorage, app);
    ASSERT_OK(set(::ksrDatabaseSetTemplateData, stored, 1, "finger"));
    ASSERT_OK(set(::ksrDatabaseSetStorageData, storage, 2, "FAR"));
    ASSERT_OK(::ksrClientDestroy(library.client));

    EXPECT_STATUS(DSS_STATUS_UNKNOWN_DATABASE, ::ksrDatabaseClose(database));
    EXPECT_STATUS(PAL_STATUS_INVALID_HANDLE, ::ksrDatabaseCloseAppStorage(app));
    EXPECT_STATUS(DSS_STATUS_UNKNOWN_USER, ::ksrDatabaseCloseUser(user));
    EXPECT_STATUS(DSS_STATUS_UNKNOWN_TEMPLATE, ::ksrDatabaseCloseTemplate(stored));
    EXPECT_STATUS(PAL_STATUS_INVALID_HANDLE, ::ksrDatabaseCloseStorage(storage));

    library.restart();
    app = openAppStorage(openDatabase(library.client));
    const KsrHandle again = opened(::ksrDatabaseOpenFirstUser, app);
    EXPECT_EQ(get(::ksrDatabaseGetUserData, again, 1), "ann");
    EXPECT_EQ(get(::ksrDatabaseGetTemplateData, opened(::ksrDatabaseOpenFirstTemplate, again), 1), "finger");
    EXPECT_EQ(get(::ksrDatabaseGetStorageData, opened(::ksrDatabaseOpenFirstStorage, app), 2), "FAR");
    EXPECT_STATUS(DSS_STATUS_NO_MORE_USERS, ::ksrDatabaseOpenNextUser(app, &unused));
    EXPECT_STATUS(DSS_STATUS_NO_MORE_ITEMS, ::ksrDatabaseOpenNextTemplate(again, &unused));
    EXPECT_STATUS(DSS_STATUS_NO_MORE_STORAGES, ::ksrDatabaseOpenNextStorage(app, &unused));
}

TEST_F(Database, ItemsAreAddedAndDeletedButNotReplaced) {
    KsrHandle user = opened(::ksrDatabaseCreateUser, app);
    uint8_t* data = nullptr;
    EXPECT_EQ(get(::ksrDatabaseGetUserData, user, 1), "status 79");
    EXPECT_STATUS(PAL_STATUS_NULL_ARGUMENT, ::ksrDatabaseDeleteUserData(user, 1));
    EXPECT_STATUS(PAL_STATUS_INVALID_PARAMETER, ::ksrDatabaseSetUserData(user, 0, nullptr, 1));
    EXPECT_STATUS(PAL_STATUS_NULL_ARGUMENT, ::ksrDatabaseSetUserData(user, 1, nullptr, 0));
    EXPECT_STATUS(PAL_STATUS_INVALID_PARAMETER, set(::ksrDatabaseSetUserData, user, 1, ""));
    EXPECT_STATUS(PAL_STATUS_NULL_ARGUMENT, ::ksrDatabaseGetUserData(user, 1, &data, nullptr));
    EXPECT_STATUS(PAL_STATUS_NOT_INITIALIZED, ::ksrDatabaseCreateTemplate(user, nullptr));

    ASSERT_OK(set(::ksrDatabaseSetUserData, user, 1, "old"));
    EXPECT_STATUS(DSS_STATUS_TAG_EXISTS, set(::ksrDatabaseSetUserData, user, 1, "new"));
    EXPECT_STATUS(FSS_STATUS_VOLUME_FULL, set(::ksrDatabaseSetUserData, user, 2, std::string(3600000, 'x')));
    EXPECT_STATUS(PAL_STATUS_TAG_NOT_FOUND, ::ksrDatabaseDeleteUserData(user, 2));
    reopen();
    user = opened(::ksrDatabaseOpenFirstUser, app);
    EXPECT_EQ(get(::ksrDatabaseGetUserData, user, 1), "old");
    ASSERT_OK(::ksrDatabaseDeleteUserData(user, 1));
    ASSERT_OK(set(::ksrDatabaseSetUserData, user, 1, "new"));
    reopen();
    EXPECT_EQ(userNames(app), Names{"new"});
}

TEST_F(Database, TemplateFormsDependOnTheStoredLength) {
    const KsrHandle stored = opened(::ksrDatabaseCreateTemplate, newUser(app, "ann"));
    for (const uint32_t length : {1022, 1023, 1024}) {
        const std::string bytes(length, 't');
        ASSERT_OK(set(::ksrDatabaseSetTemplateData, stored, length, bytes));
        EXPECT_EQ(get(::ksrDatabaseGetTemplateData, stored, length), length == 1023 ? "\1" + bytes : bytes);
    }
    ASSERT_OK(ksrDatabaseStoreTemplate(**dssUsable<DssTemplate>(stored), 1, DssTemplateForm::Packed, Bytes(30)));
    EXPECT_EQ(get(::ksrDatabaseGetTemplateData, stored, 1), "status 54");
}

TEST_F(Database, DeletedUsersHandlesCannotTouchTheHeirOfItsId) {
    const KsrHandle first = newUser(app, "ann");
    ASSERT_OK(set(::ksrDatabaseSetTemplateData, opened(::ksrDatabaseCreateTemplate, first), 1, "ann's"));
    ASSERT_OK(::ksrDatabaseCloseUser(first));
    addUser(app, "bob");

    const KsrHandle elsewhere = opened(::ksrDatabaseOpenFirstUser, openAppStorage(openDatabase(library.client)));
    const KsrHandle itsTemplate = opened(::ksrDatabaseOpenFirstTemplate, elsewhere);
    const KsrHandle deleted = opened(::ksrDatabaseOpenFirstUser, app);
    ASSERT_OK(::ksrDatabaseDeleteUser(deleted));
    const KsrHandle heir = newUser(app, "cat");
    EXPECT_EQ((*dssUsable<DssUser>(heir))->id, 1u);
    ASSERT_OK(::ksrDatabaseCloseUser(heir));

    EXPECT_OK(set(::ksrDatabaseSetTemplateData, itsTemplate, 2, "intruder"));
    for (const KsrHandle stale : {deleted, elsewhere}) {
        EXPECT_STATUS(FSS_STATUS_NOT_FOUND, ::ksrDatabaseOpenFirstTemplate(stale, &unused));
        EXPECT_STATUS(FSS_STATUS_NOT_FOUND, ::ksrDatabaseDeleteUser(stale));
        EXPECT_OK(set(::ksrDatabaseSetUserData, stale, 1, "intruder"));
        opened(::ksrDatabaseCreateTemplate, stale);
        EXPECT_OK(::ksrDatabaseCloseUser(stale));
    }
    EXPECT_EQ(userNames(app), (Names{"bob", "cat"}));
    opened(::ksrDatabaseOpenFirstUser, app);
    EXPECT_STATUS(DSS_STATUS_NO_MORE_ITEMS,
                  ::ksrDatabaseOpenFirstTemplate(opened(::ksrDatabaseOpenNextUser, app), &unused));
}

TEST_F(Database, DeletedTemplateThatGetsDataAgainTakesAFreeId) {
    const KsrHandle user = newUser(app, "ann");
    const auto addTemplate = [&](const char* bytes) {
        const KsrHandle stored = opened(::ksrDatabaseCreateTemplate, user);
        EXPECT_OK(set(::ksrDatabaseSetTemplateData, stored, 1, bytes));
        EXPECT_OK(::ksrDatabaseCloseTemplate(stored));
    };
    addTemplate("first");
    const KsrHandle deleted = opened(::ksrDatabaseOpenFirstTemplate, user);
    ASSERT_OK(::ksrDatabaseDeleteTemplate(deleted));
    addTemplate("heir");
    EXPECT_STATUS(DSS_STATUS_NO_MORE_ITEMS, ::ksrDatabaseDeleteTemplate(deleted));
    ASSERT_OK(set(::ksrDatabaseSetTemplateData, deleted, 1, "again"));
    ASSERT_OK(::ksrDatabaseCloseTemplate(deleted));

    const KsrHandle heir = opened(::ksrDatabaseOpenFirstTemplate, user);
    EXPECT_EQ((*dssUsable<DssTemplate>(heir))->path, "/dbroot/app/1/0.tpl");
    EXPECT_EQ(get(::ksrDatabaseGetTemplateData, heir, 1), "heir");
    EXPECT_EQ(get(::ksrDatabaseGetTemplateData, opened(::ksrDatabaseOpenNextTemplate, user), 1), "again");
}

// No export deletes these two, but the library can.
TEST_F(Database, StorageObjectsAndTemplateItemsCanBeDeleted) {
    const KsrHandle storage = opened(::ksrDatabaseCreateStorage, app);
    ASSERT_OK(set(::ksrDatabaseSetStorageData, storage, 1, "gone"));
    ASSERT_OK(::ksrDatabaseCloseStorage(storage));
    const KsrHandle stored = opened(::ksrDatabaseCreateTemplate, newUser(app, "ann"));
    ASSERT_OK(set(::ksrDatabaseSetTemplateData, stored, 1, "gone"));
    ASSERT_OK(set(::ksrDatabaseSetTemplateData, stored, 2, "kept"));
    ASSERT_OK(ksrDatabaseDeleteData(**dssUsable<DssTemplate>(stored), 1));
    EXPECT_EQ(get(::ksrDatabaseGetTemplateData, stored, 1), "status 79");

    const KsrHandle again = opened(::ksrDatabaseOpenFirstStorage, app);
    DssStorage& open = **dssUsable<DssStorage>(again);
    ASSERT_OK(ksrDatabaseDeleteObject(open));
    EXPECT_STATUS(FSS_STATUS_NOT_FOUND, ksrDatabaseDeleteObject(open));
    EXPECT_EQ(get(::ksrDatabaseGetStorageData, again, 1), "status 79");
    reopen();
    EXPECT_STATUS(DSS_STATUS_NO_MORE_STORAGES, ::ksrDatabaseOpenFirstStorage(app, &unused));
    const KsrHandle reread = opened(::ksrDatabaseOpenFirstTemplate, opened(::ksrDatabaseOpenFirstUser, app));
    EXPECT_EQ(get(::ksrDatabaseGetTemplateData, reread, 1), "status 79");
    EXPECT_EQ(get(::ksrDatabaseGetTemplateData, reread, 2), "kept");
}

TEST_F(Database, DeletedAppStorageTakesItsContentAndNoOtherWithIt) {
    const KsrHandle neighbour = openAppStorage(database, "app2");
    const KsrHandle pending = newUser(neighbour, "bob");
    addUser(app, "ann");
    newUser(app, "unsaved");
    opened(::ksrDatabaseCreateStorage, app);
    ASSERT_OK(::ksrDatabaseDeleteAppStorage(app));

    const KsrHandle heir = openAppStorage(database);
    EXPECT_STATUS(FSS_STATUS_NO_PARENT, ::ksrDatabaseCreateUser(app, &unused));
    EXPECT_STATUS(FSS_STATUS_NOT_FOUND, ::ksrDatabaseDeleteAppStorage(app));
    EXPECT_OK(::ksrDatabaseCloseAppStorage(app));
    EXPECT_EQ(userNames(heir), Names{});
    EXPECT_STATUS(DSS_STATUS_NO_MORE_STORAGES, ::ksrDatabaseOpenFirstStorage(heir, &unused));
    EXPECT_OK(::ksrDatabaseCloseUser(pending));
    EXPECT_EQ(userNames(neighbour), Names{"bob"});
}

TEST_F(Database, AppStorageNames) {
    const std::pair<const char*, PalStatus> cases[] = {
        {nullptr, PAL_STATUS_INVALID_PARAMETER},
        {"1234567890123", PAL_STATUS_INVALID_PARAMETER},
        {"123456789012", PAL_STATUS_SUCCESS},
        {"app/1", PAL_STATUS_INVALID_PARAMETER},
        {"sysfile.sys", PAL_STATUS_INVALID_PARAMETER},
        {"a*", FSS_STATUS_BAD_NAME},
        {"app", PAL_STATUS_SUCCESS},
        {"", DSS_STATUS_FEATURES_IN_USE},
        {"FEAT", PAL_STATUS_SUCCESS},
        {"FEATURES", PAL_STATUS_SUCCESS},
        {"features", DSS_STATUS_FEATURES_IN_USE},
        {"FEATU", DSS_STATUS_FEATURES_IN_USE},
    };
    for (const auto& [name, status] : cases) {
        EXPECT_STATUS(status, ::ksrDatabaseCreateAppStorage(database, name, 0, &unused)) << (name ? name : "null");
    }
    const KsrHandle other = openDatabase(library.client, "file://other");
    EXPECT_STATUS(DSS_STATUS_FEATURES_IN_USE, ::ksrDatabaseCreateAppStorage(other, "FEATURES", 0, &unused));
    ASSERT_OK(::ksrDatabaseClose(database));
    EXPECT_STATUS(PAL_STATUS_INVALID_PARAMETER, ::ksrDatabaseCreateAppStorage(other, "", 0, &unused));
    openAppStorage(other, "FEATURES");
}

TEST_F(Database, Locators) {
    const std::pair<const char*, PalStatus> cases[] = {
        {nullptr, PAL_STATUS_INVALID_PARAMETER}, {"a:/", PAL_STATUS_INVALID_PARAMETER},
        {"bare name", DSS_STATUS_BAD_LOCATOR},   {"file:/db", DSS_STATUS_BAD_LOCATOR},
        {"sensor://", DSS_STATUS_BAD_LOCATOR},   {"FILE://db", DSS_STATUS_NO_VOLUME},
    };
    for (const auto& [locator, status] : cases) {
        EXPECT_STATUS(status, ::ksrDatabaseOpenA(library.client, locator, &unused)) << (locator ? locator : "null");
    }
    EXPECT_STATUS(KSR_STATUS_UNKNOWN_CLIENT, ::ksrDatabaseOpenA(database, nullptr, nullptr));
    const WideString tooLong = *palStrToWide("file://" + std::string(253, 'x'));
    EXPECT_STATUS(PAL_STATUS_INVALID_PARAMETER, ::ksrDatabaseOpenW(library.client, tooLong.c_str(), &unused));
    EXPECT_STATUS(PAL_STATUS_INVALID_PARAMETER,
                  ::ksrDatabaseFormatDatabaseA(library.client, std::string(251, 'x').c_str()));
    EXPECT_STATUS(PAL_STATUS_NOT_SUPPORTED, ::ksrDatabaseBackup(database, nullptr, nullptr));
    EXPECT_STATUS(PAL_STATUS_NOT_SUPPORTED, ::ksrDatabaseRestore(database, nullptr, 0));
}

TEST_F(Database, OneLocatorIsSharedAndTwoAreApart) {
    KsrHandle same = 0;
    ASSERT_OK(::ksrDatabaseOpenW(library.client, palStrToWide("file://DB")->c_str(), &same));
    const KsrHandle other = openAppStorage(openDatabase(library.client, "file://other"));
    addUser(app, "ann");
    addUser(other, "bob");
    ASSERT_OK(::ksrDatabaseClose(database));
    EXPECT_EQ(userNames(openAppStorage(same)), Names{"ann"});
    library.restart();
    EXPECT_EQ(userNames(openAppStorage(openDatabase(library.client, "file://other"))), Names{"bob"});
    EXPECT_EQ(userNames(openAppStorage(openDatabase(library.client))), Names{"ann"});
}

TEST_F(Database, ForeignFilesAreLeftAsTheyAre) {
    const std::pair<Bytes, PalStatus> cases[] = {
        {Bytes(100, 0xFF), PAL_STATUS_READ_FAILED},
        {Bytes(0x400000, 'x'), FSS_STATUS_BAD_HEADER},
        {Bytes(0x400000, 0), FSS_STATUS_BAD_HEADER},
    };
    for (const auto& [content, status] : cases) {
        ASSERT_OK(palFileWriteAll("foreign", content));
        EXPECT_STATUS(status, ::ksrDatabaseOpenA(library.client, "file://foreign", &unused));
        EXPECT_TRUE(*palFileReadAll("foreign") == content);
    }
    ASSERT_OK(::ksrDatabaseFormatDatabaseA(library.client, "file://foreign"));
    openDatabase(library.client, "file://foreign");
}

// Damage that a file system of flash must expect: bits that flip on their own.
class DamagedDatabase : public Database {
protected:
    void SetUp() override {
        for (const char* name : {"ann", "damaged", "cat"}) addUser(app, name);
        ASSERT_OK(::ksrDatabaseClose(database));
    }

    // Opens the database anew, and adds a user: a write that is acknowledged. Then the power fails.
    void flipAndCut(uint8_t bits) {
        Bytes image = *palFileReadAll("db");
        image.at(textOf(image).find("damaged")) ^= bits;
        ASSERT_OK(palFileWriteAll("db", image));
        app = openAppStorage(openDatabase(library.client));
        seen = userNames(app);
        addUser(app, "dan");
        ASSERT_OK(palFileWriteAll("cut", *palFileReadAll("db")));
        cut = openAppStorage(openDatabase(library.client, "file://cut"));
    }

    static size_t timesLogged(uint32_t id) { return std::ranges::count(loggedEvents(), id, &LoggedEvent::id); }

    Names seen;  // before the cut
    KsrHandle cut = 0;
};

TEST_F(DamagedDatabase, OneFlippedBitAndACutLoseNothing) {
    flipAndCut(0x01);
    EXPECT_EQ(seen, (Names{"ann", "damaged", "cat"}));
    EXPECT_EQ(userNames(cut), (Names{"ann", "damaged", "cat", "dan"}));
    if (logsAreReadable()) {
        EXPECT_GT(timesLogged(0x8003002C), 0u);
    }
}

TEST_F(DamagedDatabase, UserBeyondRepairIsSkippedAndLoggedOnce) {
    flipAndCut(0x11);
    EXPECT_EQ(seen, (Names{"ann", "cat"}));
    EXPECT_EQ(userNames(app), (Names{"ann", "cat", "dan"}));
    uint32_t count = 0;
    EXPECT_OK(::ksrDatabaseGetUserCount(app, &count));
    EXPECT_EQ(count, 3u);
    if (!logsAreReadable()) return;
    // Three walks over the users, and one entry.
    const std::vector<LoggedEvent> told = loggedEvents();
    EXPECT_EQ(
        std::ranges::count(told, LoggedEvent{PAL_EVENTLOG_ERROR, 0xC003002E, "/dbroot/app/2/0.dat Result:0x00000191"}),
        1);

    // After the cut the scan finds the page that cannot be read, and gives it up with its file alone.
    EXPECT_EQ(userNames(cut), (Names{"ann", "cat", "dan"}));
    EXPECT_EQ(timesLogged(0xC003002D), 1u);
}

// The entry page of the directory that has that name.
size_t directoryPageOf(ByteView image, std::string_view name) {
    for (size_t page = 0; page < image.size(); page += kFssPageSize) {
        const ByteView field = slice(image, page + kNameAt, name.size() + 1);
        if (image[page + kKindAt] == uint8_t(FssPageKind::Directory) && textOf(field.first(name.size())) == name &&
            field.back() == 0) {
            return page;
        }
    }
    ADD_FAILURE() << "no directory " << name;
    return 0;
}

// Windows lets nobody else write to a file that the library holds open, so there the medium cannot change under an open
// database in this way.
bool othersMayWrite(const std::string& path) { return static_cast<bool>(palFileOpen(path, "r+b")); }

// In the file itself, as the medium would change under a database that is open.
void flipInFile(const std::string& path, size_t page, std::span<const uint32_t> bits) {
    PalFile file = palFileOpen(path, "r+b");
    ASSERT_TRUE(file);
    for (const uint32_t bit : bits) {
        ASSERT_EQ(std::fseek(file.get(), static_cast<long>(page + bit / 8), SEEK_SET), 0);
        const int byte = std::fgetc(file.get());
        ASSERT_EQ(std::fseek(file.get(), static_cast<long>(page + bit / 8), SEEK_SET), 0);
        ASSERT_NE(std::fputc(byte ^ (1 << bit % 8), file.get()), EOF);
    }
    ASSERT_OK(palFileClose(std::move(file)));
}

// Two flips in a directory's page, the kind among them, or in a block's header, before the database is opened or while
// it is: after a write, neither its close nor a power cut loses anything. Lost, the root would take the whole database,
// an application storage all of its users, and a block all that it holds.
TEST_F(DamagedDatabase, TwoFlippedBitsOfADirectoryOrAHeaderBeforeOrWhileOpenLoseNothing) {
    struct Case {
        const char* page;
        size_t at;
        std::array<uint32_t, 2> bits;
        bool whileOpen;
    };
    const Bytes clean = *palFileReadAll("db");
    const size_t root = directoryPageOf(clean, "dbroot");
    const size_t storage = directoryPageOf(clean, "app");
    const size_t user = directoryPageOf(clean, "2");
    constexpr uint32_t kKind = kKindAt * 8;
    const Case cases[] = {
        {"root", root, {kKind, kKind + 1}, true},         // both in the kind
        {"root", root, {kKind, 20 * 8 + 1}, true},        // the kind and the name
        {"root", root, {kKind + 7, 5 * 8}, false},        // the kind and the check value
        {"app", storage, {kKind + 2, 12 * 8}, true},      // the kind and the size
        {"app", storage, {kKind, kKind + 1}, false},      // both in the kind
        {"user", user, {kKind + 1, 29 * 8 + 3}, true},    // the kind and the id
        {"block header", 0, {13 * 8, 18 * 8 + 2}, true},  // the status and the format
    };
    const Names everyone{"ann", "damaged", "cat", "dan"};
    for (const auto& [name, page, bits, whileOpen] : cases) {
        SCOPED_TRACE(palFormat("%s bits %u and %u%s", name, bits[0], bits[1], whileOpen ? " while open" : ""));
        ASSERT_OK(palFileWriteAll("db", clean));
        if (!whileOpen) flipInFile("db", page, bits);
        database = openDatabase(library.client);
        app = openAppStorage(database);
        if (whileOpen && !othersMayWrite("db")) {
            ASSERT_OK(::ksrDatabaseClose(database));
            continue;
        }
        if (whileOpen) flipInFile("db", page, bits);
        EXPECT_EQ(userNames(app), (Names{"ann", "damaged", "cat"}));
        addUser(app, "dan");
        ASSERT_OK(palFileWriteAll("cut", *palFileReadAll("db")));
        ASSERT_OK(::ksrDatabaseClose(database));

        for (const char* locator : {"file://db", "file://cut"}) {
            database = openDatabase(library.client, locator);
            EXPECT_EQ(userNames(openAppStorage(database)), everyone) << locator;
            ASSERT_OK(::ksrDatabaseClose(database));
        }
    }
}

// Three flips in the root's name, more than its check value tells, while the database is open: after a write and a cut
// the database is refused as it stands, rather than found empty, and put right it has lost nothing.
TEST_F(DamagedDatabase, RootBeyondRepairRefusesTheDatabaseAndChangesNothing) {
    constexpr std::array<uint32_t, 3> kBits = {kNameAt * 8, (kNameAt + 1) * 8 + 3, (kNameAt + 2) * 8 + 6};
    const size_t root = directoryPageOf(*palFileReadAll("db"), "dbroot");
    database = openDatabase(library.client);
    app = openAppStorage(database);
    if (!othersMayWrite("db")) GTEST_SKIP() << "nothing else may write to the database's file while it is open";
    flipInFile("db", root, kBits);
    addUser(app, "dan");
    ASSERT_OK(palFileWriteAll("cut", *palFileReadAll("db")));

    const Bytes image = *palFileReadAll("cut");
    for (int open = 0; open < 2; ++open) {
        EXPECT_STATUS(FSS_STATUS_BAD_CHECK, ::ksrDatabaseOpenA(library.client, "file://cut", &unused));
        ASSERT_TRUE(*palFileReadAll("cut") == image) << "open " << open;
    }
    flipInFile("cut", root, kBits);
    EXPECT_EQ(userNames(openAppStorage(openDatabase(library.client, "file://cut"))),
              (Names{"ann", "damaged", "cat", "dan"}));
}

TEST_F(Database, EraseLeavesNothingOfTheOldContentInUse) {
    addUser(app, "ann");
    addUser(app, "bob");
    const KsrHandle sharer = openAppStorage(openDatabase(library.client));
    const KsrHandle old = opened(::ksrDatabaseOpenFirstUser, sharer);
    ASSERT_OK(set(::ksrDatabaseSetUserData, old, 2, "pending"));
    ASSERT_OK(::ksrDatabaseEraseDatabase(library.client, database));

    addUser(openAppStorage(database), "cat");
    EXPECT_OK(::ksrDatabaseCloseUser(old));
    EXPECT_EQ(get(::ksrDatabaseGetUserData, opened(::ksrDatabaseOpenNextUser, sharer), 1), "cat");
    reopen();
    EXPECT_EQ(userNames(app), Names{"cat"});
}

TEST_F(Database, FormatUnmountsTheDatabasesOnItsLocatorOnly) {
    const KsrHandle other = openAppStorage(openDatabase(library.client, "file://other"));
    const KsrHandle old = newUser(app, "ann");
    ASSERT_OK(::ksrDatabaseFormatDatabaseA(library.client, "file://db"));
    addUser(other, "bob");
    addUser(openAppStorage(openDatabase(library.client)), "cat");

    EXPECT_EQ(get(::ksrDatabaseGetUserData, old, 1), "status 80");
    EXPECT_STATUS(DSS_STATUS_NO_VOLUME, ::ksrDatabaseCloseUser(old));
    EXPECT_STATUS(DSS_STATUS_NO_VOLUME, ::ksrDatabaseCreateAppStorage(database, "app", 0, &unused));
    reopen();
    EXPECT_EQ(userNames(app), Names{"cat"});
}

TEST_F(Database, KeyEnciphersItemsAndBindsTheAppStorage) {
    DssKey& key = ksrSafeGetClient(library.client)->databaseKey;
    key = {PAL_CRYPTO_AES_CBC, 16, SecretBytes(32, 1)};
    EXPECT_STATUS(DSS_STATUS_KEY_MISMATCH, ::ksrDatabaseCreateAppStorage(database, "app", 0, &unused));
    addUser(openAppStorage(database, "keyed"), "twelve bytes");
    EXPECT_EQ(textOf(*palFileReadAll("db")).find("twelve"), std::string_view::npos);
    EXPECT_EQ(userNames(openAppStorage(database, "keyed")), Names{"twelve bytes"});
    key->key[0] = 2;
    EXPECT_STATUS(DSS_STATUS_KEY_MISMATCH, ::ksrDatabaseCreateAppStorage(database, "keyed", 0, &unused));
}

// The digest of the key lies beside the attributes of a directory, which its page's check value leaves out.
TEST_F(Database, OneFlippedBitOfTheKeyDigestKeepsTheAppStorage) {
    DssKey& key = ksrSafeGetClient(library.client)->databaseKey;
    key = {PAL_CRYPTO_AES_CBC, 16, SecretBytes(32, 1)};
    addUser(openAppStorage(database, "keyed"), "ann");
    ASSERT_OK(::ksrDatabaseClose(database));
    Bytes image = *palFileReadAll("db");
    size_t flipped = 0;
    for (size_t at = textOf(image).find("keyed"); at != std::string_view::npos;
         at = textOf(image).find("keyed", at + 1)) {
        const size_t page = at - kNameAt;
        if (at % kFssPageSize != kNameAt || image[page + kKindAt] != uint8_t(FssPageKind::Directory)) continue;
        image[page + kFssAttributesAt + 5] ^= 0x10;
        ++flipped;
    }
    ASSERT_EQ(flipped, 1u);
    ASSERT_OK(palFileWriteAll("db", image));

    database = openDatabase(library.client);
    EXPECT_EQ(userNames(openAppStorage(database, "keyed")), Names{"ann"});
    key->key[0] = 2;
    EXPECT_STATUS(DSS_STATUS_KEY_MISMATCH, ::ksrDatabaseCreateAppStorage(database, "keyed", 0, &unused));
}

// The workflows search a database that the caller, or another thread, may be walking through its handles meanwhile.
TEST_F(Database, SearchesAndHandleWalksOfOneDatabaseKeepTheirOwnPlaces) {
    for (const char* name : {"ann", "bob", "cat"}) addUser(app, name);
    const AppStoragePtr appStorage = ksrSafeGetObject<DssAppStorage>(app);
    const KsrHandle other = openAppStorage(database);
    Names walked;
    const auto walkOn = [&](OpenCall open) {
        KsrHandle user = 0;
        if (open(other, &user) != PAL_STATUS_SUCCESS) return;
        walked.push_back(get(::ksrDatabaseGetUserData, user, 1));
        EXPECT_OK(::ksrDatabaseCloseUser(user));
    };
    Names searched;
    const auto nameOf = [&](DssUser& user) -> Result<std::string> {
        PAL_TRY_ASSIGN(const SecretBytes name, ksrDatabaseGetData(user, 1));
        searched.emplace_back(textOf(name));
        walkOn(::ksrDatabaseOpenNextUser);
        return searched.back();
    };

    walkOn(::ksrDatabaseOpenFirstUser);
    const auto isBob = [&](DssUser& user) -> Result<bool> {
        PAL_TRY_ASSIGN(const std::string name, nameOf(user));
        return name == "bob";
    };
    EXPECT_OK(dssFind<DssUser>(*appStorage, isBob).status());
    EXPECT_EQ(searched, (Names{"ann", "bob"}));
    EXPECT_EQ(walked, (Names{"ann", "bob", "cat"}));

    searched.clear();
    EXPECT_OK(dssForEach<DssUser>(*appStorage, [&](Opened<DssUser>& user) { return nameOf(*user).status(); }));
    EXPECT_EQ(searched, (Names{"ann", "bob", "cat"}));
}

TEST_F(Database, CallsRaceWithTheCloseOfTheirDatabase) {
    std::atomic<int> stored = 0;
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([&] {
            for (KsrHandle user = 0; ::ksrDatabaseCreateUser(app, &user) == PAL_STATUS_SUCCESS;) {
                if (set(::ksrDatabaseSetUserData, user, 1, "user") == PAL_STATUS_SUCCESS) ++stored;
                ::ksrDatabaseCloseUser(user);
            }
        });
    }
    while (stored < 20) std::this_thread::yield();
    EXPECT_OK(::ksrDatabaseClose(database));
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(std::ranges::count(userNames(openAppStorage(openDatabase(library.client))), "user"), stored);
}

}  // namespace
}  // namespace ksr::test
