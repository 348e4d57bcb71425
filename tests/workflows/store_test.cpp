// The workflows that need no swipe: storing, ordering, removing, exporting and binding.
#include "ksr/workflows/stored_accuracy.h"
#include "tests/support/sandbox.h"
#include "tests/workflows/fixture.h"

namespace ksr::test {
namespace {

// Collects the containers as strings, which outlive the library's array. Count and pointer start
// at 0 and null, so a failed call that leaves them alone gives an empty list, not a read of stray
// memory.
std::vector<std::string> exportUser(WorkflowRig& rig, Lent user) {
    KsrExTemplateEntry* entries = nullptr;
    uint32_t count = 0;
    EXPECT_OK(::ksrExExportUserTemplates(rig.sensor, rig.storage, &user, &count, &entries));
    std::vector<std::string> containers;
    for (const auto& entry : std::span(entries, count)) containers.push_back(takeText({entry.length, entry.data}));
    ::ksrBufferFree(entries);
    return containers;
}

// Offers the same payload entry with each container. The import entries borrow from the containers
// and the payload, so both must live until the call returns.
PalStatus importUser(WorkflowRig& rig, Lent user, const std::vector<std::string>& containers, Lent payload) {
    const KsrExPayloadEntry entry = payload.asEntry(WorkflowRig::kKey);
    std::vector<KsrExImportEntry> entries;
    for (const Lent container : containers) {
        // An empty payload is passed as a null pointer while the entry count stays 1. The transfer
        // test relies on this to import without a payload.
        entries.push_back({0, container.length, container.data, 1, payload.length ? &entry : nullptr});
    }
    return ::ksrExImportUser(rig.sensor, rig.storage, user.length, user.data, static_cast<uint32_t>(entries.size()),
                             entries.data());
}

PalStatus storeBlob(WorkflowRig& rig, Lent user, uint32_t finger, Lent blob) {
    return ::ksrExEnrollTemplateStore(rig.sensor, rig.storage, &user, finger, blob.length, blob.data);
}

PalStatus removeFinger(WorkflowRig& rig, Lent user, uint32_t finger) {
    return ::ksrExRemoveUserFinger(rig.sensor, rig.storage, &user, finger);
}

TEST(Identification, TriesTheLastMatchFirst) {
    constexpr BinarySetting kOrder{kSensorKey, "IterationPolicy", {}};
    const auto order = [](uint32_t a, uint32_t b, uint32_t c) { return ByteWriter().u32(a).u32(b).u32(c).take(); };
    WorkflowRig rig;
    // One template goes to both ann and cat, so nothing but the order of search decides which of
    // them is found.
    const KsrHandle twins = templateOfSkin(rig, 1);
    ASSERT_OK(storeTemplate(rig, "ann", twins));
    ASSERT_OK(storeTemplate(rig, "bob", templateOfSkin(rig, 2)));
    ASSERT_OK(storeTemplate(rig, "cat", twins));

    // The setting lists templates by their place in the database: ann is 0, bob 1 and cat 2. With
    // 2, 0, 1 cat is tried before ann. Finding bob then moves 1 to the front and keeps the rest in
    // order, which gives 1, 2, 0.
    ASSERT_OK(kOrder.write(order(2, 0, 1)));
    EXPECT_EQ(identifyImage(rig, 1)->user, "cat");
    EXPECT_EQ(identifyImage(rig, 2)->user, "bob");
    EXPECT_EQ(copyOf(kOrder.read()), order(1, 2, 0));

    // Three kinds of bad order: a repeated index, an index past the last template, and a list that
    // is too short. A search without a match leaves the bad value in place. A match replaces it
    // with the plain order 0, 1, 2, as ann is at the front already.
    for (const Bytes& invalid : {order(2, 2, 1), order(2, 0, 3), Bytes{2, 0, 0, 0}}) {
        ASSERT_OK(kOrder.write(invalid));
        EXPECT_STATUS(65, identifyImage(rig, 3));
        EXPECT_EQ(copyOf(kOrder.read()), invalid);
        EXPECT_EQ(identifyImage(rig, 1)->user, "ann");
        EXPECT_EQ(copyOf(kOrder.read()), order(0, 1, 2));
    }
}

TEST(Identification, PassesOverATemplateThatNoWorkflowStored) {
    WorkflowRig rig;
    const KsrHandle made = templateOfSkin(rig, 1);
    // A reference into the object behind the handle, not a copy.
    const Bytes& bytes = ksrSafeGetTemplate(made)->data;
    KsrHandle dan = 0;
    KsrHandle stored = 0;
    ASSERT_OK(::ksrDatabaseCreateUser(rig.storage, &dan));
    ASSERT_OK(::ksrDatabaseSetUserData(dan, 1, Lent("dan").data, 3));
    ASSERT_OK(::ksrDatabaseCreateTemplate(dan, &stored));
    ASSERT_OK(::ksrDatabaseSetTemplateData(stored, 1, bytes.data(), static_cast<uint32_t>(bytes.size())));
    ASSERT_OK(::ksrDatabaseCloseTemplate(stored));
    ASSERT_OK(::ksrDatabaseCloseUser(dan));

    // The stored bytes are those of the very skin that is swiped, so the miss shows that dan's
    // record was passed over and not compared in vain.
    EXPECT_STATUS(65, identifyImage(rig, 1));
    EXPECT_STATUS(66, storeTemplate(rig, "dan", templateOfSkin(rig, 2, 2)));
    // The same template is found once a workflow has stored it, although dan's record still comes
    // before it.
    ASSERT_OK(storeTemplate(rig, "ann", made));
    EXPECT_EQ(identifyImage(rig, 1)->user, "ann");
}

TEST(Identification, ReachesTheTwelfthFingerOfTheThirtiethUser) {
    WorkflowRig rig;
    const KsrHandle other = templateOfSkin(rig, 2);
    for (int user = 0; user < 29; ++user) ASSERT_OK(storeTemplate(rig, std::to_string(user), other));
    // Fingers 20 to 30 are eleven templates, and finger 31 is the twelfth. The search has to get
    // past 29 + 11 = 40 templates of another skin before it reaches the one that matches.
    for (uint32_t finger = 20; finger < 31; ++finger) {
        ASSERT_OK(::ksrTemplateSetFinger(other, finger));
        ASSERT_OK(storeTemplate(rig, "ann", other));
    }
    ASSERT_OK(storeTemplate(rig, "ann", templateOfSkin(rig, 1, 31), "last"));
    EXPECT_EQ(*identifyImage(rig, 1), (Seen{31, "ann", "last"}));
    EXPECT_EQ(exportUser(rig, "ann").size(), 12u);
}

TEST(Removal, TakesTheUserWithTheLastFinger) {
    // Turns on informational events, which the check of 0x40040017 below needs: the top two bits
    // of that id are 01, the informational severity.
    ASSERT_OK(palRegWriteDword(kSensorKey, "evlogTypes", PAL_EVENTLOG_INFORMATION));
    WorkflowRig rig;
    const KsrHandle first = templateOfSkin(rig, 1, 1);
    const KsrHandle second = templateOfSkin(rig, 2, 2);
    for (const char* user : {"ann", "bob"}) {
        ASSERT_OK(storeTemplate(rig, user, first));
        ASSERT_OK(storeTemplate(rig, user, second));
    }
    // A user whom a failed enrolment left behind has no template.
    KsrHandle dan = 0;
    ASSERT_OK(::ksrDatabaseCreateUser(rig.storage, &dan));
    ASSERT_OK(::ksrDatabaseSetUserData(dan, 1, Lent("dan").data, 3));
    ASSERT_OK(::ksrDatabaseCloseUser(dan));
    EXPECT_EQ(rig.users(), (Names{"ann", "bob"}));

    // An unknown user gives 65. A known user without the finger gives 66, and so does dan, who has
    // no template at all.
    EXPECT_STATUS(65, removeFinger(rig, "cat", 1));
    EXPECT_STATUS(66, removeFinger(rig, "ann", 3));
    EXPECT_STATUS(66, removeFinger(rig, "dan", 1));
    EXPECT_OK(removeFinger(rig, "bob", KSR_FINGER_ALL));
    // The low byte alone names the finger: 0x102 removes finger 2, as the event below and the
    // failed search for skin 2 confirm.
    EXPECT_OK(removeFinger(rig, "ann", 0x102));
    if (logsAreReadable()) {
        Names removed;
        for (const LoggedEvent& event : loggedEvents()) {
            if (event.id == 0x40040017) removed.push_back(event.text.substr(event.text.find("Index:")));
        }
        // Two entries for five calls: the three refused removals log no such event.
        EXPECT_EQ(removed, (Names{"Index:0x0000000B", "Index:0x00000002"}));
    }
    EXPECT_STATUS(65, identifyImage(rig, 2));
    EXPECT_EQ(identifyImage(rig, 1)->user, "ann");

    const Lent ann("ann");
    // Starts at 1, so that the 0 below must have been written by the call.
    uint32_t needed = 1;
    EXPECT_OK(::ksrExUserTemplatesUpdateCheck(rig.sensor, rig.storage, &ann, &needed));
    EXPECT_EQ(needed, 0u);
    EXPECT_OK(removeFinger(rig, "ann", 1));
    // The same status as for a user who never existed: ann went with her last finger.
    EXPECT_STATUS(65, ::ksrExUserTemplatesUpdateCheck(rig.sensor, rig.storage, &ann, &needed));
}

TEST(Transfer, CarriesAUserToAnotherDatabase) {
    WorkflowRig rig;
    ASSERT_OK(rig.enrol("ann", 1, "old", 4));
    ASSERT_OK(storeTemplate(rig, "ann", templateOfSkin(rig, 2, 5)));
    const std::vector<std::string> containers = exportUser(rig, "ann");
    ASSERT_EQ(containers.size(), 2u);
    const ByteView first = viewOf(containers[0]);
    // Bytes 4 to 7 hold the finger, 4 here, with the low byte first.
    EXPECT_EQ(copyOf(first.first(16)), (Bytes{1, 0, 24, 0, 4, 0, 0, 0, 30, 0, 0, 0, 14, 0, 0, 0}));
    // A container is 92 bytes longer than the length it records at offset 32.
    EXPECT_EQ(first.size(), 92 + loadU32(first, 32));

    rig.useDatabase("file://other.db");
    const size_t size = containers[1].size();
    // Flips one bit at a time in the second container, from the header to the last byte. At offset
    // 4, for instance, finger 5 turns into 4.
    for (const size_t changed : {size_t{4}, size_t{38}, size / 2, size - 48, size - 36, size - 1}) {
        std::vector<std::string> forged = containers;
        forged[1][changed] ^= 1;
        EXPECT_STATUS(373, importUser(rig, "ann", forged, "new")) << changed;
    }
    EXPECT_STATUS(373, importUser(rig, "ann", {containers[1].substr(0, size - 36)}, "new"));
    // The first container was intact in each forged import, yet no user appears: one bad container
    // keeps out the whole set.
    EXPECT_EQ(rig.users(), Names{});

    ASSERT_OK(importUser(rig, "ann", containers, "new"));
    // Importing the same fingers again succeeds but changes nothing: the payload found below is
    // still "new", not "again".
    EXPECT_OK(importUser(rig, "ann", containers, "again"));
    EXPECT_OK(rig.verify("ann", 1));
    EXPECT_EQ(rig.match, (Seen{4, "ann", "new"}));

    // Without a payload the first finger gets a random one, and the second none.
    rig.useDatabase("file://third.db");
    ASSERT_OK(importUser(rig, "ann", containers, ""));
    // A container depends neither on the database nor on the payload, so the export matches what
    // was imported byte for byte.
    EXPECT_EQ(exportUser(rig, "ann"), containers);
    EXPECT_EQ(identifyImage(rig, 1, 0)->payload.size(), 64u);
    EXPECT_STATUS(371, identifyImage(rig, 2, 0));
}

TEST(Blob, IsBoundNowAndStoredLater) {
    WorkflowRig rig;
    const Lent ann("ann");
    // The skin number serves as the finger number too, so bind(2, ...) makes a blob for finger 2.
    const auto bind = [&](uint32_t skin, Lent authData) {
        const KsrExPayloadEntry entry = Lent("bound").asEntry(WorkflowRig::kKey);
        KsrBuffer blob{};
        EXPECT_OK(::ksrExEnrollTemplateBindAlt(rig.sensor, &ann, &authData, 1, &entry, templateOfSkin(rig, skin, skin),
                                               &blob));
        return takeText(blob);
    };
    const std::string blob = bind(1, "hers");
    // The length is given because the signature ends in a zero byte, at which a plain literal
    // would be cut to 8 characters.
    EXPECT_EQ(blob.substr(0, 9), std::string("ZEB-ENRL\0", 9));
    // The length field follows the 9 bytes of the signature, and the blob is 49 bytes longer than
    // it says.
    EXPECT_EQ(blob.size(), 49 + loadU32(viewOf(blob), 9));

    EXPECT_STATUS(17, storeBlob(rig, "ann", 1, blob.substr(0, blob.size() - 1)));
    std::string damaged = blob;
    damaged[17 + 7] = 0x7F;  // the payload's length
    EXPECT_STATUS(54, storeBlob(rig, "ann", 1, damaged));
    // Asks the database itself, since the rig's list of users leaves out those without a template
    // and would hide a user left by a failed store.
    uint32_t count = 1;
    EXPECT_OK(::ksrDatabaseGetUserCount(rig.storage, &count));
    EXPECT_EQ(count, 0u);

    ASSERT_OK(storeBlob(rig, "ann", 1, blob));
    EXPECT_EQ(*identifyImage(rig, 1), (Seen{1, "ann", "bound"}));
    EXPECT_STATUS(88, storeBlob(rig, "ann", 1, blob));
    // Further fingers must be bound with the authentication data of the first: "another's" is
    // refused, and "hers" is accepted for the same finger.
    EXPECT_STATUS(17, storeBlob(rig, "ann", 2, bind(2, "another's")));
    EXPECT_OK(storeBlob(rig, "ann", 2, bind(2, "hers")));
    // A blob keeps the finger that it was bound with, whatever the call says.
    EXPECT_STATUS(88, storeBlob(rig, "ann", 3, bind(2, "hers")));

    // Bare template bytes are accepted as well. They carry no finger of their own, so the call's 9
    // is used, and there is no payload.
    ASSERT_OK(storeBlob(rig, "bob", 9, ByteView(ksrSafeGetTemplate(templateOfSkin(rig, 3))->data)));
    EXPECT_EQ(*identifyImage(rig, 3, 0), (Seen{9, "bob", ""}));
    EXPECT_STATUS(510, storeBlob(rig, "bob", 1, blob));
}

TEST(Accuracy, TravelsWithTheSensor) {
    WorkflowRig rig;
    rig.useDatabase("sensor://" + rig.host.path());  // where it is kept; none is made for it
    // The restart drops what the client held in memory, so the accuracy read after the sync shows
    // what was kept elsewhere.
    const auto accuracyAfterSync = [&] {
        rig.restart();
        EXPECT_OK(ksrSyncMatcherAccuracy(*ksrSafeGetSensor(rig.sensor)));
        return ksrSafeGetClient(rig.library.client)->parameter(KSR_PARAM_ACCURACY);
    };
    EXPECT_EQ(accuracyAfterSync(), 100000);
    ASSERT_OK(::ksrMatcherSetAccuracy(rig.library.client, KSR_ACCURACY_LEVEL_2));
    // A second change, to show that the later value replaces the earlier one.
    ASSERT_OK(::ksrMatcherSetAccuracy(rig.library.client, KSR_ACCURACY_LEVEL_3));
    EXPECT_EQ(accuracyAfterSync(), 1000000);
}

TEST(StoredTemplate, ComesBackAtEveryLengthAroundTheBareOne) {
    WorkflowRig rig;
    KsrHandle user = 0;
    ASSERT_OK(::ksrDatabaseCreateUser(rig.storage, &user));
    // With its payload of 10 bytes, a template of 993 would make an item of 1024.
    for (const uint32_t length : {992, 993, 994, 1024}) {
        // The bytes are mere filler, so the test concerns storage and no matching. By the sum
        // above an item adds 1024 - 993 - 10 = 21 bytes, which puts 992 and 994 at 1023 and 1025,
        // one to each side.
        const auto record = std::make_shared<TemplateRecord>(Bytes(length, 0xA5));
        record->finger = 3;
        KsrHandle stored = 0;
        KsrHandle back = 0;
        ASSERT_OK(::ksrDatabaseCreateTemplate(user, &stored));
        ASSERT_OK(::ksrDatabaseExSetTemplateData(stored, rig.sensor, *ksrSafeAddObject(record), 0, nullptr));
        ASSERT_OK(::ksrDatabaseExGetTemplateData(stored, rig.sensor, &back));
        EXPECT_EQ(ksrSafeGetTemplate(back)->data, record->data) << length;
        // The finger is not part of the filler bytes, so it has to be stored beside them.
        EXPECT_EQ(::ksrTemplateGetFinger(back), 3u);
    }
}

}  // namespace
}  // namespace ksr::test
