// The workflows on sensors that protect templates.
#include <algorithm>

#include "client/capture.h"
#include "client/key_block.h"
#include "dss/packing/key_block.h"
#include "pal/crypto/hash.h"
#include "pal/file.h"
#include "pal/settings.h"
#include "scs/security/auth_record.h"
#include "tests/support/os/isolation.h"
#include "tests/support/test_clock.h"
#include "tests/workflows/fixture.h"

namespace ksr::test {
namespace {

constexpr std::string_view kUserKey = "0123456789abcdef0123456789ABCDEF";

bool databaseShows(WorkflowRig& rig, std::string_view text) {
    EXPECT_OK(::ksrDatabaseClose(rig.database));
    return textOf(*palFileReadAll("users.db")).find(text) != std::string_view::npos;
}

Result<std::string> sealSecretOn(KsrHandle sensor, Lent user, Lent entryData, Lent secret) {
    const KsrExPayloadEntry entry = entryData.asEntry(0);
    KsrBuffer enrolled{};
    PAL_TRY(::ksrExEnrollAuthData(sensor, &user, &entry, 2, &secret, &enrolled));
    return takeText(enrolled);
}

Result<std::string> sealSecret(WorkflowRig& rig, Lent user, Lent entryData, Lent secret) {
    return sealSecretOn(rig.sensor, user, entryData, secret);
}

Result<std::string> tokenOn(KsrHandle sensor, Lent user, Lent entryData, Lent enrolled, Lent challenge = "") {
    const KsrExPayloadEntry entry = entryData.asEntry(0);
    const uint32_t mode = challenge.length ? KSR_AUTH_TOKEN_CHALLENGE : 1;
    KsrBuffer token{};
    PAL_TRY(::ksrExGetAuthToken(sensor, &user, &entry, &enrolled, mode, &challenge, &token));
    return takeText(token);
}

Result<std::string> tokenFor(WorkflowRig& rig, Lent user, Lent entryData, Lent enrolled, Lent challenge = "") {
    return tokenOn(rig.sensor, user, entryData, enrolled, challenge);
}

Result<std::string> bindFor(WorkflowRig& rig, Lent user, uint32_t skin, Lent authData = "", Lent payload = "bound") {
    const KsrExPayloadEntry entry = payload.asEntry(WorkflowRig::kKey);
    const KsrHandle made = templateOfSkin(rig, skin, skin);
    KsrBuffer blob{};
    PAL_TRY(authData.length ? ::ksrExEnrollTemplateBindAlt(rig.sensor, &user, &authData, 1, &entry, made, &blob)
                            : ::ksrExEnrollTemplateBind(rig.sensor, &user, 1, &entry, made, &blob));
    return takeText(blob);
}

PalStatus storeBlob(WorkflowRig& rig, Lent user, const std::string& blob) {
    const Lent bytes(blob);
    return ::ksrExEnrollTemplateStore(rig.sensor, rig.storage, &user, 0, bytes.length, bytes.data);
}

// Lets a key block's countdown take its turn, and tells whether the block is still there.
bool keyBlockIsKept(WorkflowRig& rig) {
    EXPECT_OK(ksrSensorRebind(ksrSafeGetSensor(rig.sensor)));
    return scsSensorGetAuthRecord(*ksrSafeGetSensor(rig.sensor)->scs).ok();
}

// The image of a swipe of that skin, made as an application makes one.
ImagePtr swipedImage(WorkflowRig& rig, uint32_t skin) {
    rig.device->queueSwipe({fingerNumbered(skin).impression(9)});
    return *ksrSensorGetFingerprint(*ksrSafeGetSensor(rig.sensor));
}

// Every sensor that protects templates. Only 4.21 runs applications outside secure-data mode.
class Protecting : public testing::TestWithParam<const char*> {};
INSTANTIATE_TEST_SUITE_P(Workflows, Protecting,
                         testing::Values("tulmar", "tulmar-secure", "pelmo-51", "pelmo-52", "pelmo-53", "sorvix-421",
                                         "sorvix-440", "sorvix-460"),
                         nameOfProfile);

TEST_P(Protecting, ReleasesPayloadAndTokenOnlyToTheirUser) {
    WorkflowRig rig(GetParam());
    ASSERT_OK(rig.enrol("ann", 1, "her own payload"));
    const std::string enrolled = *sealSecret(rig, "ann", "her own payload", "password");
    EXPECT_EQ(loadU32(viewOf(enrolled), 0), 8u);
    ASSERT_OK(rig.enrol("bob", 2, "his"));
    EXPECT_STATUS(510, tokenFor(rig, "ann", "her own payload", enrolled));
    EXPECT_STATUS(363, rig.verify("ann", 2));

    ASSERT_OK(rig.verify("ann", 1));
    EXPECT_EQ(rig.match, (Seen{1, "ann", "her own payload"}));
    EXPECT_STATUS(510, tokenFor(rig, "ann", "his", enrolled));
    EXPECT_EQ(tokenFor(rig, "ann", "her own payload", enrolled).valueOr(""), "password");
    EXPECT_EQ(tokenFor(rig, "ann", "her own payload", enrolled, kUserKey).valueOr(""),
              textOf(*palCryptoHmac(viewOf(kUserKey), viewOf("password"), PAL_CRYPTO_SHA256)));
    EXPECT_STATUS(17, tokenFor(rig, "ann", "her own payload", enrolled, "short"));
    EXPECT_STATUS(17, tokenFor(rig, "ann", "her own payload", enrolled.substr(0, 3)));
    ASSERT_OK(rig.identify(2));
    EXPECT_STATUS(510, tokenFor(rig, "ann", "her own payload", enrolled));
    ASSERT_OK(rig.identify(1));
    EXPECT_EQ(tokenFor(rig, "ann", "her own payload", enrolled).valueOr(""), "password");
    EXPECT_FALSE(databaseShows(rig, "her own payload"));
}

// The sensor confirms a match by its last capture, whichever image was matched: a picture of the finger from elsewhere,
// or the image of an older swipe, must not pass for it.
TEST_P(Protecting, ASecretFollowsOnlyTheImageOfTheLastSwipe) {
    WorkflowRig rig(GetParam());
    ASSERT_OK(rig.enrol("ann", 1, "her own payload"));
    EXPECT_STATUS(363, rig.verify("ann", 2));
    EXPECT_STATUS(510, identifyImage(rig, 1));

    const ImagePtr swiped = swipedImage(rig, 1);
    EXPECT_EQ(identifyImage(rig, swiped).valueOr({}), (Seen{1, "ann", "her own payload"}));
    EXPECT_STATUS(510, identifyImage(rig, *ksrImageCopy(*swiped)));

    EXPECT_STATUS(363, rig.verify("ann", 2));
    EXPECT_STATUS(510, identifyImage(rig, swiped));
}

// A sensor confirms a match by whichever swipe came last, and one that digests none by any: the library itself must
// know which image, and which match, is of the last swipe.
TEST_P(Protecting, AnotherSwipeEndsWhatAnOlderOneMayRelease) {
    WorkflowRig rig(GetParam());
    ASSERT_OK(rig.enrol("ann", 1, "her own payload"));
    const std::string enrolled = *sealSecret(rig, "ann", "her own payload", "password");
    const auto token = [&] { return tokenFor(rig, "ann", "her own payload", enrolled); };
    const Seen hers{1, "ann", "her own payload"};

    const ImagePtr older = swipedImage(rig, 1);
    EXPECT_EQ(identifyImage(rig, older).valueOr({}), hers);
    EXPECT_OK(token());
    swipedImage(rig, 2);  // a stranger's, which nobody matches
    EXPECT_STATUS(510, token());
    EXPECT_STATUS(510, identifyImage(rig, older));
    EXPECT_STATUS(510, token());

    ASSERT_OK(rig.verify("ann", 1));
    EXPECT_OK(token());
    swipedImage(rig, 2);
    EXPECT_STATUS(510, token());

    const ImagePtr latest = swipedImage(rig, 1);
    EXPECT_EQ(identifyImage(rig, latest).valueOr({}), hers);
    EXPECT_STATUS(363, rig.verify("ann", 2));
    EXPECT_STATUS(510, identifyImage(rig, latest));
    EXPECT_STATUS(510, token());
}

// The sensor knows only that a swipe was the last: that it matched is for the library to remember, and to forget.
TEST_P(Protecting, NoTokenFollowsASwipeThatDidNotMatch) {
    WorkflowRig rig(GetParam());
    ASSERT_OK(rig.enrol("ann", 1, "her own payload"));
    const std::string enrolled = *sealSecret(rig, "ann", "her own payload", "password");
    const auto tokenReleased = [&] { return tokenFor(rig, "ann", "her own payload", enrolled).ok(); };

    // The application gives up as soon as it is asked for a swipe.
    const auto cancelled = [&](auto attempt) {
        rig.onRequest = [&](int) { EXPECT_OK(::ksrCancelExOperation(rig.sensor)); };
        const PalStatus status = attempt();
        rig.onRequest = [&](int) { rig.swipe(); };
        return status;
    };

    const std::pair<int, std::function<PalStatus()>> failures[] = {
        {363, [&] { return rig.verify("ann", 2); }},
        {362, [&] { return rig.identify(2); }},
        {361, [&] { return cancelled([&] { return rig.verify("ann", 1); }); }},
        {65, [&] { return identifyImage(rig, 2).status(); }},
        {361, [&] { return cancelled([&] { return rig.enrol("cy", 3); }); }},
        {88, [&] { return rig.enrol("cy", 1); }},
    };
    for (const auto& [status, fail] : failures) {
        ASSERT_OK(rig.verify("ann", 1));
        EXPECT_TRUE(tokenReleased());
        EXPECT_STATUS(status, fail());
        EXPECT_FALSE(tokenReleased()) << status;
    }
}

// The application may take a swipe of its own while a workflow calls it back. Once it has, a token follows neither the
// enrolment nor the match that went on meanwhile.
TEST_P(Protecting, AnApplicationsSwipeDuringAWorkflowEndsItsToken) {
    WorkflowRig rig(GetParam());
    ASSERT_OK(rig.enrol("ann", 1, "her own payload"));
    const std::string enrolled = *sealSecret(rig, "ann", "her own payload", "password");
    const auto tokenReleased = [&] { return tokenFor(rig, "ann", "her own payload", enrolled).ok(); };
    EXPECT_TRUE(tokenReleased());

    struct Swipes {
        WorkflowRig& rig;
        uint32_t impressions = 0;
        bool strangerSwiped = false;
    } swipes{rig};
    const KsrExProgressCallback callback = [](PalStatus, void* context, const KsrEvent* event) {
        auto& self = *static_cast<Swipes*>(context);
        if (event->id == KSR_EX_EVENT_ENROLL_SWIPE) {
            self.rig.device->queueSwipe({fingerNumbered(3).impression(++self.impressions)});
        }
        const bool complete =
            event->id == KSR_EX_EVENT_ENROLL_PROGRESS && static_cast<const KsrExProgress*>(event->data)->percent == 100;
        if (complete && !std::exchange(self.strangerSwiped, true)) swipedImage(self.rig, 2);
    };
    const Lent ann("ann");
    const KsrExPayloadEntry entry = Lent("her own payload").asEntry(WorkflowRig::kKey);
    ASSERT_OK(::ksrExEnrollUser(rig.sensor, rig.engine, rig.storage, &ann, 1, &entry, 2, callback, &swipes));
    EXPECT_TRUE(swipes.strangerSwiped);
    EXPECT_FALSE(tokenReleased());

    ASSERT_OK(rig.verify("ann", 3));
    EXPECT_TRUE(tokenReleased());
}

TEST_P(Protecting, AFurtherFingerNeedsAMatchOfItsUser) {
    WorkflowRig rig(GetParam());
    const KsrHandle second = templateOfSkin(rig, 3, 2);
    ASSERT_OK(rig.enrol("ann", 1, "hers"));
    ASSERT_OK(rig.enrol("bob", 2, "his"));
    EXPECT_STATUS(510, storeTemplate(rig, "ann", second, "hers"));
    rig.engine = KSR_MATCHER_M3;
    EXPECT_STATUS(510, storeTemplate(rig, "ann", templateOfSkin(rig, 3, 2), "hers"));
    rig.engine = KSR_MATCHER_M1;

    ASSERT_OK(rig.verify("ann", 1));
    EXPECT_STATUS(510, storeTemplate(rig, "ann", second, "another"));
    ASSERT_OK(storeTemplate(rig, "ann", second, ""));
    EXPECT_OK(rig.verify("ann", 3));
    EXPECT_EQ(rig.match, (Seen{2, "ann", "hers"}));

    const Lent ann("ann");
    EXPECT_OK(::ksrExRemoveUserFinger(rig.sensor, rig.storage, &ann, KSR_FINGER_ALL));
    EXPECT_STATUS(510, sealSecret(rig, "ann", "hers", "password"));
}

TEST_P(Protecting, AuthenticationDataIsTheUsersKey) {
    WorkflowRig rig(GetParam());
    const Lent ann("ann");
    const auto store = [&](uint32_t skin, Lent authData) {
        return ::ksrExEnrollTemplateAlt(rig.sensor, rig.storage, &ann, &authData, templateOfSkin(rig, skin, skin));
    };
    const auto seal = [&](Lent key) {
        KsrBuffer enrolled{};
        const PalStatus status = ::ksrExEnrollAuthDataAlt(rig.sensor, &ann, &key, 2, &ann, &enrolled);
        ::ksrBufferFree(enrolled.data);
        return status;
    };
    const std::string wrongKey(32, 'x');
    EXPECT_STATUS(17, store(1, kUserKey.substr(1)));
    ASSERT_OK(store(1, kUserKey));
    EXPECT_OK(seal(kUserKey));
    EXPECT_STATUS(510, seal(wrongKey));
    EXPECT_STATUS(510, store(2, wrongKey));
    ASSERT_OK(store(2, kUserKey));
    ASSERT_OK(rig.verify("ann", 2, 0));
    EXPECT_EQ(rig.match->payload.size(), 64u);
}

TEST_P(Protecting, ABlobKeepsItsSealedPayload) {
    WorkflowRig rig(GetParam());
    const Lent ann("ann");
    const KsrExPayloadEntry entry = Lent("bound").asEntry(WorkflowRig::kKey);
    KsrBuffer blob{};
    ASSERT_OK(::ksrExEnrollTemplateBind(rig.sensor, &ann, 1, &entry, templateOfSkin(rig, 1), &blob));
    EXPECT_OK(::ksrExEnrollTemplateStore(rig.sensor, rig.storage, &ann, 1, blob.length, blob.data));
    EXPECT_EQ(takeText(blob).find("bound"), std::string::npos);
    EXPECT_OK(rig.verify("ann", 1));
    EXPECT_EQ(rig.match, (Seen{1, "ann", "bound"}));
}

TEST(Protection, OutsideSecureDataModeThePayloadGoesWithTheTemplate) {
    WorkflowRig rig("sorvix-421", "Carvelstrand");
    // With its entry's head, the first is the longest that the sensor guards itself.
    const std::string payloads[] = {std::string(56, 's'), std::string(57, 's')};
    for (const uint32_t finger : {1, 2}) {
        const std::string& payload = payloads[finger - 1];
        ASSERT_OK(storeTemplate(rig, "ann", templateOfSkin(rig, finger, finger), payload));
        EXPECT_OK(rig.verify("ann", finger));
        EXPECT_EQ(rig.match, (Seen{finger, "ann", payload}));
    }
    EXPECT_STATUS(6, sealSecret(rig, "ann", payloads[1], "password"));
    EXPECT_FALSE(databaseShows(rig, payloads[0].substr(40)));
}

TEST_P(Protecting, PlainTemplatesNeedNoKey) {
    WorkflowRig rig(GetParam());
    rig.engine = KSR_MATCHER_M3;
    ASSERT_OK(storeTemplate(rig, "ann", templateOfSkin(rig, 1, 1), "first in the clear"));
    ASSERT_OK(storeTemplate(rig, "ann", templateOfSkin(rig, 2, 2), "second"));
    EXPECT_OK(rig.verify("ann", 2));
    EXPECT_EQ(rig.match, (Seen{2, "ann", "second"}));
    EXPECT_EQ(rig.device->count(sim::Command::MatchVerify), 0u);
    EXPECT_TRUE(databaseShows(rig, "first in the clear"));
}

TEST_P(Protecting, NoFailureOfTheSensorEndsAsAMatch) {
    WorkflowRig rig(GetParam());
    ASSERT_OK(rig.enrol("ann", 1));
    using enum sim::Command;
    for (const sim::Command command : {DecVerifyTemplateData, MatchVerify, GetAuthData}) {
        rig.device->inject({.kind = sim::FaultKind::ErrorStatus, .command = command, .times = sim::Fault::kAlways});
        EXPECT_NE(rig.verify("ann", 1), PAL_STATUS_SUCCESS);
        EXPECT_NE(rig.lastStatus, PAL_STATUS_SUCCESS);
        EXPECT_FALSE(rig.match);
        rig.device->clearFaults();
    }
    EXPECT_OK(rig.verify("ann", 1));
}

TEST_P(Protecting, AFailedEnrolmentLeavesNothingInTheWay) {
    WorkflowRig rig(GetParam());
    const KsrHandle made = templateOfSkin(rig, 1);
    // The template is protected, and the payload then is not.
    rig.device->inject({.kind = sim::FaultKind::ErrorStatus,
                        .command = sim::Command::SignEncTemplateData,
                        .skip = 1,
                        .times = sim::Fault::kAlways});
    EXPECT_NE(storeTemplate(rig, "ann", made, "first"), PAL_STATUS_SUCCESS);
    rig.device->clearFaults();
    EXPECT_OK(storeTemplate(rig, "ann", made, "second"));
}

// Only a match of the user's own swipe, while it is the sensor's latest, or the enrolment that has just taken it, may
// lead to a token. A store brings no swipe, whatever the application stores and however it came by it.
TEST_P(Protecting, NoTokenFollowsAStoreAfterAStrangersSwipe) {
    WorkflowRig rig(GetParam());
    const Lent ann("ann");
    ASSERT_OK(rig.enrol("ann", 1, "her own payload"));
    const std::string enrolled = *sealSecret(rig, "ann", "her own payload", "password");
    const auto tokenReleased = [&] { return tokenFor(rig, "ann", "her own payload", enrolled).ok(); };
    EXPECT_TRUE(tokenReleased());

    const auto storeBound = [&](KsrHandle made) {
        const KsrExPayloadEntry entry = Lent("her own payload").asEntry(WorkflowRig::kKey);
        KsrBuffer blob{};
        PAL_TRY(::ksrExEnrollTemplateBind(rig.sensor, &ann, 1, &entry, made, &blob));
        const std::string bytes = takeText(blob);
        const Lent lent(bytes);
        return ::ksrExEnrollTemplateStore(rig.sensor, rig.storage, &ann, 0, lent.length, lent.data);
    };
    const std::pair<const char*, std::function<PalStatus(KsrHandle)>> stores[] = {
        {"without a payload", [&](KsrHandle made) { return storeTemplate(rig, "ann", made, ""); }},
        {"with her payload", [&](KsrHandle made) { return storeTemplate(rig, "ann", made, "her own payload"); }},
        {"of a bound blob", storeBound},
    };
    uint32_t finger = 1;
    for (const auto& [name, store] : stores) {
        ++finger;
        ASSERT_OK(rig.verify("ann", 1));
        EXPECT_STATUS(363, rig.verify("ann", 9));
        ASSERT_OK(store(templateOfSkin(rig, finger, finger))) << name;
        EXPECT_FALSE(tokenReleased()) << name;
        EXPECT_OK(rig.verify("ann", finger)) << name;
        EXPECT_TRUE(tokenReleased()) << name;
    }
}

TEST_P(Protecting, StoresAloneDoNotKeepTheKeyBlock) {
    TestClock clock;
    WorkflowRig rig(GetParam());
    const Lent ann("ann");
    ASSERT_OK(rig.enrol("ann", 1, "her own payload"));
    const std::string enrolled = *sealSecret(rig, "ann", "her own payload", "password");

    clock.advance(kKeyBlockLifetime / 2);
    ASSERT_OK(storeTemplate(rig, "ann", templateOfSkin(rig, 2, 2), "her own payload"));
    clock.advance(kKeyBlockLifetime / 3);
    const KsrExPayloadEntry entry = Lent("her own payload").asEntry(WorkflowRig::kKey);
    KsrBuffer blob{};
    ASSERT_OK(::ksrExEnrollTemplateBind(rig.sensor, &ann, 1, &entry, templateOfSkin(rig, 3, 3), &blob));
    ::ksrBufferFree(blob.data);
    EXPECT_TRUE(keyBlockIsKept(rig));

    clock.advance(kKeyBlockLifetime / 6);
    EXPECT_FALSE(keyBlockIsKept(rig));
    EXPECT_STATUS(510, storeTemplate(rig, "ann", templateOfSkin(rig, 4, 4), ""));
    EXPECT_STATUS(510, sealSecret(rig, "ann", "her own payload", "password"));

    // Her next match is a new start.
    ASSERT_OK(rig.verify("ann", 2));
    EXPECT_EQ(tokenFor(rig, "ann", "her own payload", enrolled).valueOr(""), "password");
}

TEST_P(Protecting, ARawTemplateForAKnownUserNeedsHerKeyBlock) {
    WorkflowRig rig(GetParam());
    const Lent ann("ann");
    ASSERT_OK(rig.enrol("ann", 1, "hers"));
    ASSERT_OK(rig.enrol("bob", 2, "his"));
    const Bytes& raw = ksrSafeGetTemplate(templateOfSkin(rig, 3))->data;
    EXPECT_STATUS(510, ::ksrExEnrollTemplateStore(rig.sensor, rig.storage, &ann, 2, static_cast<uint32_t>(raw.size()),
                                                  raw.data()));
    EXPECT_STATUS(363, rig.verify("ann", 3));
    ASSERT_OK(rig.verify("ann", 1));
    EXPECT_EQ(rig.match, (Seen{1, "ann", "hers"}));
}

// A bind knows no database, so for a known user it may draw a key that is not hers. Nothing packed under that key may
// join her templates, since it would never open her payload; a user whom the database does not know yet takes it.
TEST_P(Protecting, ABoundKeyIsNoKnownUsersKey) {
    WorkflowRig rig(GetParam());
    const auto bind = [&](Lent user, uint32_t skin, Lent authData = "", Lent payload = "bound") {
        return bindFor(rig, user, skin, authData, payload);
    };
    const auto storeBlob = [&](Lent user, const std::string& blob) { return ksr::test::storeBlob(rig, user, blob); };
    ASSERT_OK(rig.enrol("ann", 1, "hers"));
    ASSERT_OK(rig.enrol("bob", 2, "his"));

    const std::string blob = *bind("ann", 3);
    EXPECT_STATUS(510, storeTemplate(rig, "ann", templateOfSkin(rig, 4, 4), ""));
    EXPECT_STATUS(510, storeBlob("ann", blob));
    ASSERT_OK(bind("ann", 5, kUserKey));
    EXPECT_STATUS(510, storeTemplate(rig, "ann", templateOfSkin(rig, 4, 4), ""));
    for (const uint32_t skin : {3, 4}) EXPECT_STATUS(363, rig.verify("ann", skin)) << skin;

    // Her match brings her own key back, which is not the key that the blob was bound under.
    ASSERT_OK(rig.verify("ann", 1));
    EXPECT_STATUS(510, storeBlob("ann", blob));
    EXPECT_STATUS(363, rig.verify("ann", 3));
    ASSERT_OK(rig.verify("ann", 1));
    ASSERT_OK(storeTemplate(rig, "ann", templateOfSkin(rig, 4, 4), ""));
    EXPECT_OK(rig.verify("ann", 4));
    EXPECT_EQ(rig.match, (Seen{4, "ann", "hers"}));
    ASSERT_OK(storeBlob("ann", *bind("ann", 8, "", "hers")));
    EXPECT_OK(rig.verify("ann", 8));
    EXPECT_EQ(rig.match, (Seen{8, "ann", "hers"}));

    // A newcomer takes a key that was bound for her, however her first template comes.
    ASSERT_OK(bind("dan", 9));
    ASSERT_OK(storeTemplate(rig, "dan", templateOfSkin(rig, 10, 1), "bound"));
    ASSERT_OK(storeTemplate(rig, "dan", templateOfSkin(rig, 11, 2), ""));
    ASSERT_OK(rig.verify("dan", 11));
    EXPECT_EQ(rig.match, (Seen{2, "dan", "bound"}));

    // Blobs bound for a newcomer share one key, whichever of them is stored first.
    const std::string first = *bind("cy", 6);
    const std::string second = *bind("cy", 7);
    const std::string enrolled = *sealSecret(rig, "cy", "bound", "password");
    ASSERT_OK(storeBlob("cy", second));
    ASSERT_OK(storeBlob("cy", first));
    for (const uint32_t skin : {6, 7}) {
        ASSERT_OK(rig.verify("cy", skin)) << skin;
        EXPECT_EQ(rig.match, (Seen{skin, "cy", "bound"}));
        EXPECT_EQ(tokenFor(rig, "cy", "bound", enrolled).valueOr(""), "password") << skin;
    }
}

// Two applications on one sensor may each know a user of the same id. The key block of one is no key of the other's: a
// template packed under it would never open her payload, and her enrolment must not be refused for it.
TEST_P(Protecting, AKeyBlockServesOnlyTheApplicationOfItsUser) {
    WorkflowRig rig(GetParam());
    const KsrHandle ours = rig.storage;
    KsrHandle besideUs = 0;
    ASSERT_OK(::ksrDatabaseCreateAppStorage(rig.database, "neighbour", 0, &besideUs));
    rig.useDatabase("file://neighbours.db");
    struct Neighbour {
        const char* where;
        KsrHandle storage;
        const char* user;
        uint32_t skin;  // the first of five
    };
    const Neighbour neighbours[] = {{"in another storage", besideUs, "ann", 10},
                                    {"in another database", rig.storage, "cy", 20}};
    const auto in = [&](KsrHandle storage) -> WorkflowRig& {
        rig.storage = storage;
        return rig;
    };
    for (const auto& [where, theirs, user, skin] : neighbours) {
        ASSERT_OK(in(ours).enrol(user, skin, "ours")) << where;
        EXPECT_OK(in(theirs).enrol(user, skin + 1, "theirs")) << where;
        ASSERT_OK(in(ours).verify(user, skin));

        EXPECT_STATUS(510, storeTemplate(in(theirs), user, templateOfSkin(rig, skin + 2, 2), "")) << where;
        EXPECT_STATUS(363, rig.verify(user, skin + 2)) << where;
        ASSERT_OK(rig.verify(user, skin + 1)) << where;
        EXPECT_EQ(rig.match, (Seen{1, user, "theirs"})) << where;
        ASSERT_OK(storeTemplate(rig, user, templateOfSkin(rig, skin + 3, 2), "")) << where;
        EXPECT_OK(rig.verify(user, skin + 3)) << where;
        EXPECT_EQ(rig.match, (Seen{2, user, "theirs"})) << where;

        EXPECT_STATUS(510, storeTemplate(in(ours), user, templateOfSkin(rig, skin + 4, 2), "")) << where;
        ASSERT_OK(rig.verify(user, skin)) << where;
        EXPECT_EQ(rig.match, (Seen{1, user, "ours"})) << where;
    }
}

// When the captures have run out, the image that completes the template may be older than the sensor's last swipe.
TEST_P(Protecting, AFingerEnrolledTwiceIsADuplicateWhicheverImageCompletedIt) {
    WorkflowRig rig(GetParam());
    ASSERT_OK(rig.enrol("ann", 1, "hers"));
    ASSERT_OK(::ksrSetParam(rig.library.client, KSR_PARAM_ENROLL_CAPTURES, 2));
    rig.onRequest = [&](int request) { rig.swipe(request == 1 ? sim::Motion() : sim::Motion{.drift = 0.8F}); };
    EXPECT_STATUS(88, rig.enrol("cy", 1));
    EXPECT_EQ(rig.requests, 2);
    EXPECT_EQ(rig.users(), Names{"ann"});
}

// Ten minutes after her swipe her key block is gone. A bind for her then draws another and leaves it as hers, under her
// id and her entry, but no token follows a block that no match of hers restored, however long after.
TEST_P(Protecting, NoBindBringsBackATokenThatHasEnded) {
    TestClock clock;
    WorkflowRig rig(GetParam());
    ASSERT_OK(rig.enrol("ann", 1, "her own payload"));
    const std::string enrolled = *sealSecret(rig, "ann", "her own payload", "password");
    const auto token = [&] { return tokenFor(rig, "ann", "her own payload", enrolled); };
    ASSERT_OK(rig.verify("ann", 1));
    ASSERT_EQ(token().valueOr(""), "password");

    // Over at its time, before the pumping thread has come to erase it.
    clock.advance(kKeyBlockLifetime);
    EXPECT_STATUS(510, token());
    EXPECT_STATUS(510, sealSecret(rig, "ann", "her own payload", "another"));
    EXPECT_FALSE(keyBlockIsKept(rig));
    for (const Millis later : {Millis{0}, Millis{3600000} - kKeyBlockLifetime}) {
        clock.advance(later);
        ASSERT_OK(bindFor(rig, "ann", 3, "", "her own payload")) << later;
        EXPECT_STATUS(510, token()) << later;
    }

    ASSERT_OK(rig.verify("ann", 1));
    EXPECT_EQ(token().valueOr(""), "password");
}

// The database's own store packs as the workflows do. For a user who has a key already it needs her key block as they
// do: a key drawn in its place would never open her payload, and would stand in the way of her next store.
TEST_P(Protecting, ADatabaseStoreForAKnownUserNeedsHerKeyBlock) {
    TestClock clock;
    WorkflowRig rig(GetParam());
    ASSERT_OK(rig.enrol("ann", 1, "hers"));
    const auto storeThroughTheDatabase = [&](uint32_t skin) {
        KsrHandle user = 0;
        KsrHandle stored = 0;
        EXPECT_OK(::ksrDatabaseOpenFirstUser(rig.storage, &user));
        EXPECT_OK(::ksrDatabaseCreateTemplate(user, &stored));
        const PalStatus status =
            ::ksrDatabaseExSetTemplateData(stored, rig.sensor, templateOfSkin(rig, skin, skin), 0, nullptr);
        if (status != PAL_STATUS_SUCCESS) {
            EXPECT_OK(::ksrDatabaseDeleteTemplate(stored));
        }
        EXPECT_OK(::ksrDatabaseCloseTemplate(stored));
        EXPECT_OK(::ksrDatabaseCloseUser(user));
        return status;
    };
    clock.advance(kKeyBlockLifetime);
    EXPECT_FALSE(keyBlockIsKept(rig));
    EXPECT_STATUS(510, storeThroughTheDatabase(3));
    EXPECT_FALSE(keyBlockIsKept(rig));
    EXPECT_STATUS(510, storeTemplate(rig, "ann", templateOfSkin(rig, 4, 4), ""));
    EXPECT_STATUS(363, rig.verify("ann", 3));

    ASSERT_OK(rig.verify("ann", 1));
    ASSERT_OK(storeTemplate(rig, "ann", templateOfSkin(rig, 4, 4), ""));
    EXPECT_OK(rig.verify("ann", 4));
    EXPECT_EQ(rig.match, (Seen{4, "ann", "hers"}));
}

// A blob bound under her key carries it: stored for anyone else, it would let a stranger's finger open her secrets.
TEST_P(Protecting, ABlobServesOnlyTheUserItWasBoundFor) {
    WorkflowRig rig(GetParam());
    ASSERT_OK(rig.enrol("ann", 1, "hers"));
    const std::string enrolled = *sealSecret(rig, "ann", "hers", "password");
    ASSERT_OK(rig.verify("ann", 1));
    const std::string blob = *bindFor(rig, "ann", 5, "", "hers");  // a stranger's finger

    EXPECT_STATUS(510, storeBlob(rig, "eve", blob));
    EXPECT_EQ(rig.users(), Names{"ann"});
    EXPECT_STATUS(510, tokenFor(rig, "eve", "hers", enrolled));
    ASSERT_OK(storeBlob(rig, "ann", blob));
    EXPECT_OK(rig.verify("ann", 5));
    EXPECT_EQ(rig.match, (Seen{5, "ann", "hers"}));
}

// A user of her id in another application is somebody else. A blob bound under her key, or under a key that a bind drew
// and a user has taken since, would hand that key to whoever's finger it carries there.
TEST_P(Protecting, ABlobServesOnlyTheApplicationWhoseKeyItCarries) {
    WorkflowRig rig(GetParam());
    const KsrHandle ours = rig.storage;
    KsrHandle theirs = 0;
    ASSERT_OK(::ksrDatabaseCreateAppStorage(rig.database, "neighbour", 0, &theirs));
    const auto in = [&](KsrHandle storage) -> WorkflowRig& {
        rig.storage = storage;
        return rig;
    };
    ASSERT_OK(rig.enrol("ann", 1, "hers"));
    const std::string enrolled = *sealSecret(rig, "ann", "hers", "password");
    ASSERT_OK(rig.verify("ann", 1));
    const std::string hers = *bindFor(rig, "ann", 5, "", "hers");  // a stranger's finger
    EXPECT_STATUS(510, storeBlob(in(theirs), "ann", hers));
    EXPECT_EQ(rig.users(), Names{});
    EXPECT_STATUS(510, tokenFor(rig, "ann", "hers", enrolled));
    ASSERT_OK(storeBlob(in(ours), "ann", hers));
    EXPECT_OK(rig.verify("ann", 5));
    EXPECT_EQ(rig.match, (Seen{5, "ann", "hers"}));

    const std::string first = *bindFor(rig, "dan", 6);
    const std::string second = *bindFor(rig, "dan", 7);
    ASSERT_OK(storeBlob(in(ours), "dan", first));
    EXPECT_STATUS(510, storeBlob(in(theirs), "dan", second));
    EXPECT_EQ(rig.users(), Names{});
    ASSERT_OK(storeBlob(in(ours), "dan", second));

    const std::string third = *bindFor(rig, "cy", 8);
    const std::string fourth = *bindFor(rig, "cy", 9);
    ASSERT_OK(storeTemplate(in(ours), "cy", templateOfSkin(rig, 10, 2), "bound"));
    EXPECT_STATUS(510, storeBlob(in(theirs), "cy", fourth));
    ASSERT_OK(storeBlob(in(ours), "cy", third));
}

// What the library remembers of its binds is host memory, the same on every sensor. Binding more must not make it
// forget what a blob was bound for, and so store it for anyone.
TEST(Protection, NoBindsMakeABlobServeAnotherUser) {
    WorkflowRig rig("tulmar");
    ASSERT_OK(rig.enrol("ann", 1, "hers"));
    ASSERT_OK(rig.verify("ann", 1));
    const std::string blob = *bindFor(rig, "ann", 5, "", "hers");  // a stranger's finger
    constexpr int kMoreThanRemembered = 257;
    for (int bind = 0; bind < kMoreThanRemembered; ++bind) ASSERT_OK(bindFor(rig, "ann", 6, "", "hers"));

    EXPECT_STATUS(510, storeBlob(rig, "eve", blob));
    EXPECT_EQ(rig.users(), Names{"ann"});
    EXPECT_STATUS(510, storeBlob(rig, "ann", blob));
    ASSERT_OK(storeBlob(rig, "ann", *bindFor(rig, "ann", 7, "", "hers")));
}

// Stops the library and starts it again, as a new process would, and opens the rig's database and storage once more.
void restartLibrary(WorkflowRig& rig) {
    ASSERT_EQ(rig.restart(), 0u);
    rig.useDatabase("file://users.db");
}

// Stores the blob in another application storage of the rig's database, and gives the status and who is there then.
std::pair<PalStatus, Names> storeBlobBesideUs(WorkflowRig& rig, Lent user, const std::string& blob) {
    KsrHandle theirs = 0;
    EXPECT_OK(::ksrDatabaseCreateAppStorage(rig.database, "neighbour", 0, &theirs));
    const KsrHandle ours = std::exchange(rig.storage, theirs);
    const PalStatus status = storeBlob(rig, user, blob);
    Names users = rig.users();
    rig.storage = ours;
    return {status, users};
}

// A blob is carried from its bind to its store, perhaps across a restart of the library or of the machine: what the
// library knows of whom and under which key it was bound must last as long.
TEST_P(Protecting, ABlobIsCheckedAsStrictlyAfterARestart) {
    TestClock clock;
    WorkflowRig rig(GetParam());
    ASSERT_OK(rig.enrol("ann", 1, "hers"));
    const std::string enrolled = *sealSecret(rig, "ann", "hers", "password");
    ASSERT_OK(rig.verify("ann", 1));
    const std::string hers = *bindFor(rig, "ann", 5, "", "hers");  // under her key, with a stranger's finger
    ASSERT_OK(rig.enrol("bob", 2, "his"));
    const std::string drawn = *bindFor(rig, "ann", 3);  // the block is bob's, so the bind draws a key
    const std::string dans = *bindFor(rig, "dan", 6);   // for a newcomer
    restartLibrary(rig);
    clock.advance(3600000);

    EXPECT_STATUS(510, storeBlob(rig, "eve", hers));
    EXPECT_EQ(rig.users(), (Names{"ann", "bob"}));
    EXPECT_EQ(storeBlobBesideUs(rig, "ann", hers), std::pair(PalStatus{KSR_STATUS_NOT_AUTHORIZED}, Names{}));

    ASSERT_OK(rig.verify("ann", 1));
    EXPECT_STATUS(510, storeBlob(rig, "ann", drawn));
    EXPECT_STATUS(363, rig.verify("ann", 3));

    // What was bound for her under her key, and for a newcomer under a key of his own, is stored as before.
    ASSERT_OK(rig.verify("ann", 1));
    ASSERT_OK(storeBlob(rig, "ann", hers));
    EXPECT_OK(rig.verify("ann", 5));
    EXPECT_EQ(rig.match, (Seen{5, "ann", "hers"}));
    EXPECT_EQ(tokenFor(rig, "ann", "hers", enrolled).valueOr(""), "password");
    ASSERT_OK(storeBlob(rig, "dan", dans));
    EXPECT_OK(rig.verify("dan", 6));
    EXPECT_EQ(rig.match, (Seen{6, "dan", "bound"}));
}

// A key that a bind drew is the first user's who takes it, also once the library has started again: the other blobs
// bound under it are hers, and no other application's user of her id takes them.
TEST_P(Protecting, AClaimedKeyStaysClaimedAfterARestart) {
    WorkflowRig rig(GetParam());
    const std::string first = *bindFor(rig, "dan", 6);
    const std::string second = *bindFor(rig, "dan", 7);
    restartLibrary(rig);
    ASSERT_OK(storeBlob(rig, "dan", first));
    restartLibrary(rig);

    EXPECT_EQ(storeBlobBesideUs(rig, "dan", second), std::pair(PalStatus{KSR_STATUS_NOT_AUTHORIZED}, Names{}));
    ASSERT_OK(rig.verify("dan", 6));  // a further template of a known user needs her key block
    ASSERT_OK(storeBlob(rig, "dan", second));
    EXPECT_OK(rig.verify("dan", 7));
    EXPECT_EQ(rig.match, (Seen{7, "dan", "bound"}));
}

// A key that a bind drew is its first user's before anything of hers is written, whether she comes with a blob bound
// under it or with a template packed under it. A store that went ahead while the setting refused the claim would leave
// the key's other blobs to a user of her id in another application, who would then hold her key: so it is refused,
// nothing is stored, and the key stays nobody's until a store can claim it.
TEST_P(Protecting, AClaimThatCannotBeWrittenStoresNothing) {
    struct Store {
        const char* kind;
        std::function<PalStatus(WorkflowRig&, const std::string& blob)> store;
        uint32_t skin;  // and finger of what it stores
    };
    const std::vector<Store> stores{
        {"a blob", [](WorkflowRig& rig, const std::string& blob) { return storeBlob(rig, "dan", blob); }, 6},
        {"a template",
         [](WorkflowRig& rig, const std::string&) {
             return storeTemplate(rig, "dan", templateOfSkin(rig, 8, 8), "bound");
         },
         8},
    };
    for (const auto& [kind, store, skin] : stores) {
        SCOPED_TRACE(kind);
        WorkflowRig rig(GetParam());
        rig.useDatabase(palFormat("file://users-%u.db", skin));  // each kind of store meets a database of its own
        const std::string first = *bindFor(rig, "dan", 6);
        const std::string second = *bindFor(rig, "dan", 7);
        {
            const FrozenSettings frozen(kSensorKey);
            if (!frozen.holds()) GTEST_SKIP() << "the settings cannot be made read-only here";
            EXPECT_STATUS(PAL_STATUS_WRITE_FAILED, store(rig, first));
            EXPECT_EQ(rig.users(), Names{});
        }

        EXPECT_OK(store(rig, first));
        EXPECT_EQ(storeBlobBesideUs(rig, "dan", second), std::pair(PalStatus{KSR_STATUS_NOT_AUTHORIZED}, Names{}));
        ASSERT_OK(rig.verify("dan", skin));
        EXPECT_EQ(rig.match, (Seen{skin, "dan", "bound"}));
    }
}

// A blob that the library does not remember was bound elsewhere, or before it kept what it binds: nothing tells whose
// key it carries, so no user takes it, and the application binds again.
TEST_P(Protecting, ABlobThatNothingRemembersIsRefused) {
    WorkflowRig rig(GetParam());
    ASSERT_OK(rig.enrol("ann", 1, "hers"));
    ASSERT_OK(rig.verify("ann", 1));
    const std::string hers = *bindFor(rig, "ann", 5, "", "hers");
    const std::string dans = *bindFor(rig, "dan", 6);
    ASSERT_OK(palRegDeleteValue(kSensorKey, "BoundTemplates"));

    EXPECT_STATUS(510, storeBlob(rig, "dan", dans));
    EXPECT_STATUS(510, storeBlob(rig, "ann", hers));
    EXPECT_EQ(rig.users(), Names{"ann"});
    EXPECT_STATUS(363, rig.verify("ann", 5));
    ASSERT_OK(storeBlob(rig, "dan", *bindFor(rig, "dan", 6)));
    EXPECT_OK(rig.verify("dan", 6));
}

// The settings may be readable to other local accounts. A key taken from authentication data is that data's first 32
// bytes, so a digest that anyone could make of the key, or of the data, or of the user id, would let a guessed password
// be tried against the setting offline.
TEST_P(Protecting, WhatABindLeavesInTheSettingsGivesNothingAway) {
    WorkflowRig rig(GetParam());
    const std::vector<std::string> authData{std::string(kUserKey), std::string(kUserKey) + " and a few letters more"};
    for (uint32_t skin = 6; const std::string& data : authData) {
        SCOPED_TRACE(data);
        ASSERT_OK(bindFor(rig, "dan", skin++, data));
        const Result<KeyBlock> block = ksrSensorKeyBlockOf(*ksrSafeGetSensor(rig.sensor), viewOf("dan"));
        ASSERT_OK(block);
        ASSERT_EQ(textOf(block->key), kUserKey);  // the bind took its key from the data
    }

    const SecretBytes kept = palRegReadBinary(kSensorKey, "BoundTemplates");
    EXPECT_EQ(kept.size(), authData.size() * 129);
    const std::vector<std::string> guessable{authData[0], authData[1], "dan"};
    for (const std::string& text : guessable) {
        const SecretBytes digest = *palCryptoDigest(viewOf(text), PAL_CRYPTO_SHA256);
        EXPECT_TRUE(std::ranges::search(kept, digest).empty()) << "SHA-256 of " << text;
    }
}

// Without the key that its digests were made under, the memory can tell nothing of any bind: every protected blob is
// refused as one that it never knew, nothing is stored, and the next bind starts a memory of its own.
TEST_P(Protecting, ALostMemoryKeyForgetsEveryBind) {
    struct Loss {
        const char* kind;
        std::function<void()> lose;
    };
    const std::vector<Loss> losses{
        {"deleted", [] { ASSERT_OK(palRegDeleteValue(kSensorKey, "BoundTemplatesKey")); }},
        {"damaged",
         [] {
             SecretBytes sealed = palRegReadBinary(kSensorKey, "BoundTemplatesKey");
             ASSERT_FALSE(sealed.empty());
             sealed.back() ^= 0x11;
             ASSERT_OK(palRegWriteBinary(kSensorKey, "BoundTemplatesKey", sealed));
         }},
    };
    for (const auto& [kind, lose] : losses) {
        SCOPED_TRACE(kind);
        WorkflowRig rig(GetParam());
        rig.useDatabase(palFormat("file://users-%s.db", kind));
        ASSERT_OK(rig.enrol("ann", 1, "hers"));
        ASSERT_OK(rig.verify("ann", 1));
        const std::string hers = *bindFor(rig, "ann", 5, "", "hers");  // under her key, with a stranger's finger
        const std::string dans = *bindFor(rig, "dan", 6);
        lose();

        EXPECT_STATUS(510, storeBlob(rig, "dan", dans));
        EXPECT_STATUS(510, storeBlob(rig, "ann", hers));
        EXPECT_EQ(rig.users(), Names{"ann"});
        EXPECT_STATUS(363, rig.verify("ann", 5));

        const std::string again = *bindFor(rig, "dan", 7);
        EXPECT_EQ(palRegReadBinary(kSensorKey, "BoundTemplates").size(), 129u);
        EXPECT_STATUS(510, storeBlob(rig, "dan", dans));
        ASSERT_OK(storeBlob(rig, "dan", again));
        EXPECT_OK(rig.verify("dan", 7));
        EXPECT_EQ(rig.match, (Seen{7, "dan", "bound"}));
    }
}

// Another application on the sensor has users of its own, and a user of the same id there is somebody else: her key
// block seals nothing for it and releases nothing to it.
TEST_P(Protecting, SealingAndTokensServeOnlyTheApplicationOfTheKey) {
    WorkflowRig rig(GetParam());
    ASSERT_OK(rig.enrol("ann", 1, "hers"));
    const std::string ours = *sealSecret(rig, "ann", "hers", "password");

    KsrHandle client = 0;
    KsrHandle sensor = 0;
    KsrHandle database = 0;
    KsrHandle storage = 0;
    ASSERT_OK(::ksrClientCreateSys(rig.library.system, &client));
    ASSERT_OK(::ksrSensorOpenA(client, rig.host.path().c_str(), &sensor));
    ASSERT_OK(::ksrDatabaseOpenA(client, "file://neighbours.db", &database));
    ASSERT_OK(::ksrDatabaseCreateAppStorage(database, "neighbour", 0, &storage));
    rig.engine = KSR_MATCHER_M3;  // a plain template, which needs no key block and leaves none
    const Lent cy("cy");
    const KsrExPayloadEntry entry = Lent("theirs").asEntry(WorkflowRig::kKey);
    ASSERT_OK(::ksrExEnrollTemplate(sensor, storage, &cy, 1, &entry, templateOfSkin(rig, 2)));
    rig.engine = KSR_MATCHER_M1;

    ASSERT_OK(rig.verify("ann", 1));
    ASSERT_OK(bindFor(rig, "ann", 3, "", "hers"));  // in a storage of its own, which is nobody's
    EXPECT_STATUS(510, sealSecretOn(sensor, "ann", "hers", "their secret"));
    EXPECT_STATUS(510, tokenOn(sensor, "ann", "hers", ours));
    EXPECT_EQ(tokenFor(rig, "ann", "hers", ours).valueOr(""), "password");
    EXPECT_OK(::ksrClientDestroy(client));
}

}  // namespace
}  // namespace ksr::test
