// What a capture leaves on disk, and what can be made of it.
#include <filesystem>

#include "ids/capture_file.h"
#include "tests/capture/fixture.h"
#include "tests/support/owned_sensor.h"

namespace ksr::test {
namespace {

using testing::IsEmpty;
using testing::UnorderedElementsAre;

// The names of the files that were written since the last call.
std::vector<std::string> takeFiles() {
    std::vector<std::string> names;
    palDirWalk(".", "", [&](const std::string& path) { names.push_back(path); });
    for (std::string& name : names) {
        EXPECT_TRUE(palFileRemove(name));
        name = palPathOf(name).lexically_normal().generic_string();
    }
    return names;
}

void setParameter(const SensorRig& rig, KsrParameterId id, int32_t value) {
    ASSERT_OK(::ksrSetParam(rig.library.client, id, value));
}

void expectReplayGives(const Captured& live, std::string_view name) {
    ASSERT_TRUE(live.shows(usualFinger()));
    EXPECT_TRUE((Captured{.image = idsFileReconstructFromFile(name).valueOr(nullptr)}.shows(usualFinger())));

    // The live capture used the prepared baseline, and a replay would prefer the fresh lines.
    RecordedCapture recorded = *idsFileReadCaptureHeader(*fclFileLoadA(name));
    recorded.info.baselines.lines = {};
    const Result<ImagePtr> replayed = idsFileReplayImage(recorded);
    ASSERT_OK(replayed);
    EXPECT_EQ((*replayed)->columns, live.image->columns);
    EXPECT_EQ((*replayed)->quality, live.image->quality);
    EXPECT_TRUE(sameBytes((*replayed)->picture(), live.image->picture()));
}

class RecordingOf : public testing::TestWithParam<const char*> {};
INSTANTIATE_TEST_SUITE_P(Families, RecordingOf, testing::Values("sorvix-430", "tulmar", "pelmo-51"), nameOfProfile);

TEST_P(RecordingOf, ReplaysToThePixelsOfTheLiveCapture) {
    Desk desk(GetParam());
    setParameter(desk, KSR_PARAM_WRITE_CAPTURE_FILE, 1);
    expectReplayGives(desk.capture(), "dbg");
    const Captured second = desk.capture({usualFinger(), {.speeds = {0.8f, 1.5f}, .noiseSeed = 5}}, "left");
    expectReplayGives(second, "left");

    const ScsCaptureInfo live = *scsSensorGetCaptureInfo(desk.scs());
    const RecordedCapture recorded = *idsFileReadCaptureHeader(*fclFileLoadA("left"));
    EXPECT_EQ(recorded.info.version->identity, desk.device->profile().serial());
    EXPECT_EQ(recorded.info.calibration->groups, live.calibration->groups);
    EXPECT_EQ(recorded.info.baselines.lines.data, live.baselines.lines.data);
}

TEST(Recording, OfAnEncipheredCaptureWithAStoredStartReplaysAndHoldsNoKey) {
    setSensorSetting("powerPolicyEnable", 0);
    CaptureRig rig("sorvix-460");
    rig.plugAndOpen();
    takeOwnership(rig);
    setParameter(rig, KSR_PARAM_WRITE_CAPTURE_FILE, 1);
    setParameter(rig, KSR_PARAM_CAPTURE_MODE, 2);
    rig.device->clearLog();
    expectReplayGives(rig.capture(), "dbg");
    EXPECT_GT(idsFileReadCaptureHeader(*fclFileLoadA("dbg"))->storedLength, 0u);

    const Bytes file = *palFileReadAll("dbg.qcf");
    size_t keyBlocks = 0;
    for (const sim::LoggedCommand& logged : rig.device->log()) {
        const Bytes keys = logged.command == Command::GetPrint ? PrintRequest{logged.request}.block(6) : Bytes();
        if (keys.empty() || PrintRequest{logged.request}.lineCount() != 0) continue;
        ++keyBlocks;
        for (const size_t at : {0, 32, 64}) {  // the data key, its IV, the digest's key
            EXPECT_TRUE(std::ranges::search(file, slice(keys, at, 16)).empty()) << at;
        }
    }
    EXPECT_GT(keyBlocks, 0u);
}

TEST(Recording, WritesOnlyWhatIsAskedFor) {
    Desk desk;
    const auto filesOfACapture = [&](const std::string& prefix = "") {
        EXPECT_OK(desk.capture({usualFinger()}, prefix.empty() ? nullptr : prefix.c_str()).status);
        return takeFiles();
    };
    EXPECT_THAT(filesOfACapture(), IsEmpty());
    EXPECT_THAT(filesOfACapture("a-"), UnorderedElementsAre("a-ir.bmp", "a-raw.bmp"));

    setParameter(desk, KSR_PARAM_WRITE_CAPTURE_FILE, 1);
    EXPECT_THAT(filesOfACapture(), UnorderedElementsAre("dbg.qcf"));
    EXPECT_THAT(filesOfACapture("no/such/folder/"), IsEmpty());
    std::string longPrefix;
    while (longPrefix.size() < 256) longPrefix += "./";
    EXPECT_THAT(filesOfACapture(longPrefix), IsEmpty());
    setParameter(desk, KSR_PARAM_WRITE_CAPTURE_FILE, 0);

    ASSERT_OK(palRegWriteDword(kImagerKey, "SaveImage", 1));
    EXPECT_THAT(filesOfACapture(), UnorderedElementsAre("dbg.qcf", "dbgir.bmp", "dbgraw.bmp"));

    ASSERT_OK(palRegWriteDword(kImagerKey, "SaveImage", 0));
    ASSERT_OK(palRegWriteString(kImagerKey, "SaveImagePath", "kept/"));
    std::filesystem::create_directory("kept");
    setParameter(desk, KSR_PARAM_SAVE_IMAGE, 0);
    EXPECT_THAT(filesOfACapture(), UnorderedElementsAre("kept/dbgraw.bmp"));
}

TEST(Recording, AWidePrefixThatDoesNotFitSendsNoFileElsewhere) {
    Desk desk;
    setParameter(desk, KSR_PARAM_WRITE_CAPTURE_FILE, 1);
    desk.device->queueSwipe({usualFinger()});
    const WideString prefix = *palStrToWide(std::string(kPathCapacity, 'x'));
    const auto dropImage = [](KsrHandle image, PalStatus, void*) { EXPECT_OK(::ksrHandleDestroy(image)); };
    ASSERT_OK(::ksrSensorGetFingerprintAsyncW(desk.sensor, dropImage, nullptr, prefix.c_str()));
    desk.progress.await(kImage);
    EXPECT_THAT(takeFiles(), IsEmpty());
}

TEST(Recording, KeepsADiscardedSwipeOnRequestAndNothingOfOneThatNeverCame) {
    Desk desk;
    ASSERT_OK(palRegWriteDword(kImagerKey, "SaveImage", 1));
    ASSERT_OK(desk.start());
    desk.awaitPrints(1);
    desk.abort();
    EXPECT_STATUS(KSR_STATUS_CAPTURE_STOPPED, desk.outcome().status);
    EXPECT_THAT(takeFiles(), IsEmpty());

    setSensorSetting("saveDiscardQcf", 1);
    desk.device->queueSwipe(falseStart());
    EXPECT_OK(desk.capture().status);
    EXPECT_THAT(takeFiles(), UnorderedElementsAre(testing::StartsWith("dbg-"), "dbg.qcf", "dbgir.bmp", "dbgraw.bmp"));
}

}  // namespace
}  // namespace ksr::test
