// Every export, called with what it cannot use.
#include <functional>
#include <map>

#include "tests/exports/caller.h"
#include "tests/support/sensor_rig.h"

namespace ksr::test {
namespace {

// What an export's first argument is a handle of.
enum Subject { None, Client, Sensor, Matcher, Image, Template, Results, Database, AppStorage, User, Stored, Storage };

// One row of the table the tests loop over. The exports differ in their parameters, so each is
// wrapped in a call of one common shape that takes a handle and the kind of arguments to fill in.
// The expected answers are plain numbers, because not every export returns a status: with a good
// image, ksrImageGetRows answers its 16 rows even when the rest is empty.
struct Export {
    std::string_view name;
    std::function<uint32_t(KsrHandle, Arguments)> call;
    Subject subject;
    uint32_t forEmptyArguments;  // its answer to a good handle with null pointers and zeros
    // The default is for rows whose subject is None. They have no handle to get wrong, and the
    // test of bad handles skips them. Rows with a subject spell the value out even where it is 0,
    // since for a getter such as ksrImageGetRows that 0 is the answer under test.
    uint32_t forBadHandle = 0;   // and to a null, stale or foreign handle with plausible arguments
};

// Expands to the first two members of a row, the export's name as text and the wrapper that calls
// it, so the two cannot drift apart. The lambda captures nothing, and the leading colons pick the
// global function. What follows the macro in a row is the subject and the one or two expected
// answers.
#define EXPORT(name) #name, [](KsrHandle subject, Arguments kind) { return callWith(::name, subject, kind); }

// The test's image, and its template.
constexpr uint32_t kSide = 16;
// 16 * 16 = 256, at one byte for each pixel. The table expects the same number back from
// ksrImageGetDataSize, ksrImageGetAllocSize and ksrTemplateGetDataSize, so a change of the side
// carries through to those rows.
constexpr uint32_t kSize = kSide * kSide;

// Statuses are given by number, as applications know them.
const Export kExports[] = {
    {EXPORT(ksrStartup), None, 40},
    {EXPORT(ksrShutdown), None, 216},
    {EXPORT(ksrHandleDestroy), None, 4},
    {EXPORT(ksrBufferFree), None, 0},
    {EXPORT(palCriticalSectionInitialize), None, 13},
    {EXPORT(palCriticalSectionFree), None, 4},
    {EXPORT(palCriticalSectionAcquire), None, 4},
    {EXPORT(palCriticalSectionRelease), None, 4},
    {EXPORT(palThreadBegin), None, 17},
    {EXPORT(palStrlen), None, 0},
    {EXPORT(palCryptoEncrypt), None, 40},
    {EXPORT(palCryptoDecrypt), None, 40},
    {EXPORT(palCryptoDigest), None, 40},
    {EXPORT(palCryptoRng), None, 40},
    {EXPORT(palCryptoPBKDF2), None, 40},
    {EXPORT(palTagValContainerInit), None, 17},
    {EXPORT(palTagValContainerUnInit), None, 0},
    {EXPORT(palTagValSetDwordProperty), None, 17},
    {EXPORT(palTagValSetBlobDataProperty), None, 17},
    {EXPORT(palTagValGetDwordProperty), None, 17},
    {EXPORT(palTagValGetByteDataPropertyByRef), None, 17},
    {EXPORT(palTagValGetBlobDataProperty), None, 17},
    {EXPORT(palTagValSetBlobAsContainerDataByRef), None, 17},
    {EXPORT(palTagValGetContainerDataAsBlob), None, 17},

    {EXPORT(ksrClientCreateSys), None, 216},
    {EXPORT(ksrClientDestroy), Client, 0, 16},
    {EXPORT(ksrSetParam), Client, 17, 16},
    {EXPORT(ksrGetParam), Client, 40, 16},
    {EXPORT(ksrMatcherSetAccuracy), Client, 17, 16},
    {EXPORT(ksrClientEventsAddCallback), Client, 40, 16},
    {EXPORT(ksrClientEventsRemoveCallback), Client, 40, 16},
    {EXPORT(ksrSensorEventsAddCallback), Sensor, 40, 14},
    {EXPORT(ksrSensorEventsRemoveCallback), Sensor, 40, 14},
    {EXPORT(ksrEventGetId), None, 0},
    {EXPORT(ksrEventGetStatus), None, 0},
    {EXPORT(ksrEventGetDataSize), None, 0},
    {EXPORT(ksrEventGetData), None, 0},
    {EXPORT(ksrEventGetDataStringA), None, 0},
    {EXPORT(ksrEventGetDataStringW), None, 0},
    {EXPORT(ksrEventFreeDataString), None, 0},

    {EXPORT(ksrSensorOpenA), Client, 40, 16},
    {EXPORT(ksrSensorOpenW), Client, 17, 16},
    {EXPORT(ksrSensorClose), Sensor, 0, 14},
    {EXPORT(ksrSensorGetDeviceInfo), Sensor, 17, 14},
    {EXPORT(ksrSensorGetUID), Sensor, 40, 14},
    {EXPORT(ksrSensorGetVersionA), Sensor, 202, 14},
    {EXPORT(ksrSensorGetVersionW), Sensor, 202, 14},
    {EXPORT(ksrSensorLock), Sensor, 0, 14},
    {EXPORT(ksrSensorGetPowerPolicies), Sensor, 17, 14},
    {EXPORT(ksrSensorSetPowerPolicies), Sensor, 0, 14},
    {EXPORT(ksrSensorSetPowerPolicy), Sensor, 0, 14},
    {EXPORT(ksrSensorSetPowerState), Sensor, 0, 14},
    {EXPORT(ksrSensorEnableSelectiveSuspend), Sensor, 0, 14},
    {EXPORT(ksrSensorDisableSelectiveSuspend), Sensor, 0, 14},
    {EXPORT(ksrSensorResumeFromSelectiveSuspend), Sensor, 0, 14},
    {EXPORT(ksrSensorGetEFIImageVersion), Sensor, 40, 14},
    {EXPORT(ksrUpdateEFIImage), Sensor, 54, 14},
    {EXPORT(ksrSensorSimulatePnPAction), None, 216},
    {EXPORT(ksrPrepareForSuspend), None, 216},
    {EXPORT(ksrPrepareForResume), None, 216},
    {EXPORT(ksrSensorSetOwner), Sensor, 370, 14},
    {EXPORT(ksrSensorResetOwner), Sensor, 370, 14},
    {EXPORT(ksrSensorGetOwnershipInfo), Sensor, 40, 14},
    {EXPORT(ksrSensorGetSecurityInfo), Sensor, 40, 14},
    {EXPORT(ksrSensorEraseSensorFlash), Sensor, 0, 14},

    {EXPORT(ksrSensorLEDConfig), Sensor, 40, 14},
    {EXPORT(ksrSensorLEDGetConfig), Sensor, 40, 14},
    {EXPORT(ksrSensorLEDSetEvent), Sensor, 17, 14},
    {EXPORT(ksrSensorLEDReadyForSwipe), Sensor, 0, 14},
    {EXPORT(ksrSensorLEDEnrollmentSwipeAccepted), Sensor, 0, 14},
    {EXPORT(ksrSensorLEDEnrollmentSwipeRejected), Sensor, 0, 14},
    {EXPORT(ksrSensorLEDSwipeAccepted), Sensor, 0, 14},
    {EXPORT(ksrSensorLEDSwipeRejected), Sensor, 0, 14},
    {EXPORT(ksrSensorLEDIdle), Sensor, 0, 14},
    {EXPORT(ksrSensorLEDGetIndicatorStatus), Sensor, 40, 14},
    {EXPORT(ksrSensorLEDSetIndicatorStatus), Sensor, 0, 14},
    {EXPORT(ksrSensorLEDGetIndicatorOverride), Sensor, 40, 14},
    {EXPORT(ksrSensorLEDSetIndicatorOverride), Sensor, 40, 14},
    {EXPORT(ksrSensorLEDGetIndicatorBrightness), Sensor, 40, 14},
    {EXPORT(ksrSensorLEDSetIndicatorBrightness), Sensor, 0, 14},

    {EXPORT(ksrImageCreate), None, 40},
    {EXPORT(ksrImageGetRows), Image, kSide, 0},
    {EXPORT(ksrImageGetColumns), Image, kSide, 0},
    {EXPORT(ksrImageGetDataSize), Image, kSize, 0},
    {EXPORT(ksrImageGetAllocSize), Image, kSize, 0},
    {EXPORT(ksrImageGetSwipeSpeed), Image, 0, 0},
    {EXPORT(ksrImageGetQuality), Image, 0, KSR_IMAGE_QUALITY_UNUSABLE},
    {EXPORT(ksrImageCheckUsability), Image, 1, 0},
    {EXPORT(ksrImageGetData), Image, 40, 13},
    {EXPORT(ksrImageFlipHorizontal), Image, 0, 17},
    {EXPORT(ksrImageFlipVertical), Image, 0, 17},
    {EXPORT(ksrImageInvertGreyscale), Image, 0, 40},
    {EXPORT(ksrImageToBitmapBits), Image, 40, 13},

    {EXPORT(ksrMatcherOpen), Client, 13, 16},
    {EXPORT(ksrMatcherClose), Matcher, 0, 13},
    {EXPORT(ksrMatcherCheckImageQuality), Matcher, 40, 13},
    {EXPORT(ksrMatcherAddImageToTemplate), Matcher, 40, 13},
    {EXPORT(ksrMatcherMatchImageToTemplates), Matcher, 17, 13},
    {EXPORT(ksrMatchResultsGetIndex), Results, 0, 0},
    {EXPORT(ksrMatchResultsGetScore), Results, 0, 0},
    {EXPORT(ksrMatchResultsGetStatus), Results, 0, 0},
    {EXPORT(ksrMatchResultsGetFinger), Results, 0, 0},
    {EXPORT(ksrMatchResultsGetEnrollUpdate), Results, 0, 0},
    {EXPORT(ksrMatchResultsGetUserID), Results, 0, 0},
    {EXPORT(ksrMatchResultsFree), Results, 0, 4},
    {EXPORT(ksrTemplateCreate), None, 13},
    {EXPORT(ksrTemplateGetDataSize), Template, kSize, 0},
    {EXPORT(ksrTemplateGetData), Template, 40, 4},
    {EXPORT(ksrTemplateGetType), Template, 1, 0},
    {EXPORT(ksrTemplateGetUserID), Template, 0, 0},
    {EXPORT(ksrTemplateGetFinger), Template, 0, 0},
    {EXPORT(ksrTemplateSetFinger), Template, 0, 4},
    {EXPORT(ksrTemplateGetFeatures), Template, 0, 0},

    {EXPORT(ksrDatabaseOpenA), Client, 17, 16},
    {EXPORT(ksrDatabaseOpenW), Client, 17, 16},
    {EXPORT(ksrDatabaseClose), Database, 0, 71},
    {EXPORT(ksrDatabaseEraseDatabase), Client, 71, 16},
    {EXPORT(ksrDatabaseFormatDatabaseA), Client, 17, 16},
    {EXPORT(ksrDatabaseFormatDatabaseW), Client, 17, 16},
    {EXPORT(ksrDatabaseBackup), Database, 6, 71},
    {EXPORT(ksrDatabaseRestore), Database, 6, 71},
    {EXPORT(ksrDatabaseRestoreExA), Client, 17, 16},
    {EXPORT(ksrDatabaseRestoreExW), Client, 17, 16},
    {EXPORT(ksrDatabaseCreateAppStorage), Database, 13, 71},
    {EXPORT(ksrDatabaseCloseAppStorage), AppStorage, 0, 4},
    {EXPORT(ksrDatabaseDeleteAppStorage), AppStorage, 0, 4},
    {EXPORT(ksrDatabaseGetUserCount), AppStorage, 13, 4},
    {EXPORT(ksrDatabaseCreateUser), AppStorage, 13, 4},
    {EXPORT(ksrDatabaseOpenFirstUser), AppStorage, 13, 4},
    {EXPORT(ksrDatabaseOpenNextUser), AppStorage, 13, 4},
    {EXPORT(ksrDatabaseCloseUser), User, 0, 70},
    {EXPORT(ksrDatabaseDeleteUser), User, 0, 70},
    {EXPORT(ksrDatabaseSetUserData), User, 17, 70},
    {EXPORT(ksrDatabaseGetUserData), User, 17, 70},
    {EXPORT(ksrDatabaseDeleteUserData), User, 17, 70},
    {EXPORT(ksrDatabaseCreateTemplate), User, 13, 70},
    {EXPORT(ksrDatabaseOpenFirstTemplate), User, 13, 70},
    {EXPORT(ksrDatabaseOpenNextTemplate), User, 13, 70},
    {EXPORT(ksrDatabaseCloseTemplate), Stored, 0, 72},
    {EXPORT(ksrDatabaseDeleteTemplate), Stored, 0, 72},
    {EXPORT(ksrDatabaseSetTemplateData), Stored, 17, 72},
    {EXPORT(ksrDatabaseGetTemplateData), Stored, 17, 72},
    {EXPORT(ksrDatabaseCreateStorage), AppStorage, 13, 4},
    {EXPORT(ksrDatabaseOpenFirstStorage), AppStorage, 13, 4},
    {EXPORT(ksrDatabaseOpenNextStorage), AppStorage, 13, 4},
    {EXPORT(ksrDatabaseCloseStorage), Storage, 0, 4},
    {EXPORT(ksrDatabaseSetStorageData), Storage, 17, 4},
    {EXPORT(ksrDatabaseGetStorageData), Storage, 40, 4},
    {EXPORT(ksrDatabaseDeleteStorageData), Storage, 17, 4},

    {EXPORT(ksrSensorGetFingerprintAsyncA), Sensor, 40, 14},
    {EXPORT(ksrSensorGetFingerprintAsyncW), Sensor, 40, 14},
    {EXPORT(ksrSensorAbortFingerprint), Sensor, 0, 14},
    {EXPORT(ksrExEnrollUser), Sensor, 40, 14},
    {EXPORT(ksrExVerifyUser), Sensor, 40, 14},
    {EXPORT(ksrExIdentifyUser), Sensor, 40, 14},
    {EXPORT(ksrCancelExOperation), Sensor, 0, 14},
    {EXPORT(ksrExIdentifyImage), Sensor, 40, 14},
    {EXPORT(ksrExEnrollTemplate), Sensor, 40, 14},
    {EXPORT(ksrExEnrollTemplateAlt), Sensor, 40, 14},
    {EXPORT(ksrExEnrollTemplateBind), Sensor, 40, 14},
    {EXPORT(ksrExEnrollTemplateBindAlt), Sensor, 40, 14},
    {EXPORT(ksrExEnrollTemplateStore), Sensor, 40, 14},
    {EXPORT(ksrExGetEnrolledUserList), Sensor, 40, 40},
    {EXPORT(ksrExUserTemplatesUpdateCheck), Sensor, 40, 14},
    {EXPORT(ksrExRemoveUserFinger), Sensor, 40, 14},
    {EXPORT(ksrExExportUserTemplates), Sensor, 40, 14},
    {EXPORT(ksrExImportUser), Sensor, 40, 14},
    {EXPORT(ksrExImportUserAlt), Sensor, 40, 14},
    {EXPORT(ksrExEnrollAuthData), Sensor, 40, 14},
    {EXPORT(ksrExEnrollAuthDataAlt), Sensor, 40, 14},
    {EXPORT(ksrExGetAuthToken), Sensor, 40, 14},
    {EXPORT(ksrDatabaseExSetTemplateData), Stored, 14, 72},
    {EXPORT(ksrDatabaseExGetTemplateData), Stored, 14, 72},

    {EXPORT(ksrExVIPCreateAuthData), Sensor, 17, 14},
    {EXPORT(ksrExVIPProvisionOTPSeed), Sensor, 17, 14},
    {EXPORT(ksrExVIPGetOTP), Sensor, 40, 14},
    {EXPORT(ksrPrepareSSOCapsule), Sensor, 40, 14},
    {EXPORT(ksrGetSSOPayloadFromCapsule), Sensor, 40, 14},
    {EXPORT(ksrGenerateAndStoreSSOKeys), Sensor, 6, 6},
    {EXPORT(ksrSSOEncryptORDecryptUserSSOData), None, 40},

    // Last, because it takes the sensor's host away.
    {EXPORT(setWBFUSBInterafceFunctions), None, 0},
};

// Builds a live object of whatever kind a row asks for, on top of a library with one sensor
// plugged in. Each test gets a fixture of its own, so what one test closes, deletes or unhooks
// does not reach the next.
class BadArguments : public testing::Test {
protected:
    BadArguments() {
        rig.host.plug(rig.device);
        // The tests open sensors on this device, so they must not begin before the library is done
        // with its arrival.
        rig.awaitReady();
    }

    // A new object, with new owners, all of which live until the library ends.
    KsrHandle make(Subject subject) {
        // All zeros will do for both the image and the template, because the tests look at how
        // arguments are checked and not at what is matched.
        const std::array<uint8_t, kSize> bytes{};
        // Stays 0 for None, which is the handle passed to exports without a subject. It is also
        // what a caller gets when a creation fails, after the failure has been recorded.
        KsrHandle made = 0;
        // Makes the owner first, by calling make again, then the object itself: the owner's handle
        // goes in front and the address for the new handle at the end. A stored template thus
        // takes five steps, from client through database, application storage and user to the
        // template.
        const auto from = [&](Subject owner, auto create, auto... arguments) {
            EXPECT_OK(create(make(owner), arguments..., &made));
        };
        switch (subject) {
            case None: break;
            case Client: EXPECT_OK(::ksrClientCreateSys(rig.library.system, &made)); break;
            case Image: EXPECT_OK(::ksrImageCreate(&made, bytes.data(), kSize, kSide, kSide, 0)); break;
            case Template: EXPECT_OK(::ksrTemplateCreate(&made, bytes.data(), kSize)); break;
            // The exception among the objects that belong to a client: it is opened with the rig's
            // own client, not with a new one. Opening is tried again until it succeeds, because an
            // earlier call may have left the sensor busy.
            case Sensor: EXPECT_TRUE(eventually([&] { return openSensor(made); })); break;
            case Matcher: from(Client, ::ksrMatcherOpen, KSR_MATCHER_M1); break;
            case Results:
                // The variable serves twice in the call below. It goes in as a list of one
                // template, and its address is added again at the end for the result, so the
                // template's handle is replaced by that of the match results.
                made = make(Template);
                from(Matcher, ::ksrMatcherMatchImageToTemplates, make(Image), &made, 1, KSR_SEARCH_BEST_MATCH);
                break;
            case Database: from(Client, ::ksrDatabaseOpenA, "file://users"); break;
            case AppStorage:
                // The databases are all opened under the same name, so a counter gives each
                // storage an identifier of its own: "1", "2" and so on. The temporary string lives
                // until the whole call to from has returned, which is long enough for the pointer
                // taken from it.
                from(Database, ::ksrDatabaseCreateAppStorage, std::to_string(++storages).c_str(), 0);
                break;
            case User: from(AppStorage, ::ksrDatabaseCreateUser); break;
            case Stored: from(User, ::ksrDatabaseCreateTemplate); break;
            case Storage: from(AppStorage, ::ksrDatabaseCreateStorage); break;
        }
        return made;
    }

    // Some of the calls have the sensor initialised again, which takes a moment.
    bool openSensor(KsrHandle& sensor) {
        // Any status but success counts as not yet, so a lasting error shows up only when the
        // caller's wait runs out.
        return ::ksrSensorOpenA(rig.library.client, rig.host.path().c_str(), &sensor) == PAL_STATUS_SUCCESS;
    }

    SensorRig rig;
    // Counts within one test, as the fixture is built anew for the next.
    int storages = 0;
};

TEST_F(BadArguments, TheTableHasEveryExport) {
    const std::vector<std::string_view> exports = {
#include "export_names.inc"
    };
    // Exactly one, so that an export left out of the table and one entered twice both fail here.
    // An export added to the list therefore needs a row with its expected answers before the tests
    // pass again.
    for (const std::string_view name : exports) EXPECT_EQ(std::ranges::count(kExports, name, &Export::name), 1) << name;
}

TEST_F(BadArguments, NullPointersAndZeros) {
    // Goes in the order of the table, which matters for the last row: after it no sensor could be
    // opened for a row that follows.
    for (const Export& row : kExports) {
        // Each row gets a new object, because many exports close or delete the one they are given,
        // and the next row must not inherit a dead handle. As the handle is good, the answer
        // depends on the empty arguments alone. For ksrMatcherClose, which needs no more than the
        // handle, that is 0 for success.
        EXPECT_EQ(row.call(make(row.subject), Arguments::Empty), row.forEmptyArguments) << row.name;
    }
}

TEST_F(BadArguments, NullStaleAndForeignHandles) {
    // Three handles that are no good to any export, filed under None: null, one about to go stale,
    // and a number that was not handed out. Entries with equal keys keep the order in which they
    // were inserted, and the next line relies on that.
    std::multimap<Subject, KsrHandle> handles{{None, 0}, {None, make(Image)}, {None, UINT32_MAX}};
    // Picks the second entry, the image, and destroys it. The number stays in the map as a handle
    // that was once valid.
    ASSERT_OK(::ksrHandleDestroy(std::next(handles.begin())->second));
    // Adds one live object for each kind from Client to Storage. The loop counts through the
    // enumeration, so a new kind has to be placed between those two or it is left out here. With
    // the three above, that makes 14 handles.
    for (int subject = Client; subject <= Storage; ++subject) handles.emplace(Subject(subject), make(Subject(subject)));

    for (const Export& row : kExports) {
        // The same handles are used for all rows, so a refused call must leave the object alone. A
        // close that accepted a foreign handle would give itself away by its answer.
        for (const auto& [subject, handle] : handles) {
            // An object of the right kind is no bad handle, and with plausible arguments the call
            // could succeed and use the object up. That leaves 13 handles for each export that has
            // a subject. Skipping None also keeps the row that takes the host away from running
            // here.
            if (row.subject == None || row.subject == subject) continue;
            // The other arguments are plausible, so the refusal has to come from the handle. The
            // status belongs to the kind that was expected, not to the one that was passed:
            // ksrDatabaseClose answers 71 whether it is given null, a destroyed image or a live
            // client. In the message the kind appears by its number in the enumeration, with 0 for
            // the three handles filed under None.
            EXPECT_EQ(row.call(handle, Arguments::Plausible), row.forBadHandle) << row.name << " with " << subject;
        }
    }
}

}  // namespace
}  // namespace ksr::test
