// The bytes of GET_PRINT, and what protects the data that answers it.
#include "pal/file.h"
#include "scs/capture/capture_info.h"
#include "scs/capture/capture_store.h"
#include "scs/capture/fp_data.h"
#include "scs/config/patches.h"
#include "scs/security/protected_data.h"
#include "tests/capture/fixture.h"
#include "tests/support/owned_sensor.h"

namespace ksr::test {
namespace {

using enum ScsCaptureMode;

// The request that would be sent, after `change` was made to the device.
Result<PrintRequest> build(
    Desk& desk, const ScsGetPrintParams& params,
    const std::function<void(SensorDevice&)>& change = [](SensorDevice&) {}) {
    return scsOnDevice(desk.scs(), [&](SensorDevice& device) -> Result<PrintRequest> {
        // The change is made on the same bound device just before the build, so it decides what
        // this request holds.
        change(device);
        PAL_TRY_ASSIGN(const ScsCommandRequest request, scsBuildGetPrint(desk.scs(), device, params));
        return PrintRequest{copyOf(request.bytes)};
    });
}

// Gives the device a usable derived baseline of a single line: eight bytes of fill where a line's
// header stands, then the samples. The samples therefore start at byte 8.
auto withDerivedBaseline(const Bytes& samples) {
    // The closure owns the line, so a temporary may be passed as `samples`.
    return [line = ByteWriter().fill(8).bytes(samples).take()](SensorDevice& device) {
        device.capture.baselines.derived = {ScsDataBlock::Kind::kUsable, static_cast<uint32_t>(line.size()), 1, line};
    };
}

TEST(GetPrint, IsLaidOutToTheByteAndNeverEndsOnAFullPacket) {
    Desk desk;
    // Numbers are little-endian: the line count 7 stands at offset 3. After the nine leading bytes
    // comes one block: kind 21, length 8, then its eight bytes, 21 bytes in all.
    EXPECT_EQ(build(desk, {.lineCount = 7, .flags = kCaptureConfiguration})->bytes,
              (Bytes{2, 0x20, 1, 7, 0, 23, 0, 0, 0, 21, 0, 8, 0, 0, 0, 0, 0, 0x20, 0x28, 0, 0}));

    // The request is five bytes longer than the script. With 123 bytes it would come to 128 and
    // end on a full packet, so four more bytes go out, making 132. With 122 and 128 nothing is
    // added.
    for (const auto& [scriptSize, sent] : {std::pair{122u, 127u}, {123u, 132u}, {128u, 133u}}) {
        const auto set = std::make_shared<SensorConfigSet>(SensorConfigSet{{.lineSize = 288}, Bytes(scriptSize)});
        EXPECT_EQ(build(desk, {.flags = kCaptureNoImmediateCull, .set = set})->bytes.size(), sent);
    }

    EXPECT_STATUS(17, build(desk, {.flags = kCaptureMeasureBaseline | kCaptureApplyBaseline}));
    EXPECT_STATUS(17, build(desk, {.mode = WakeOnEvent}, [](SensorDevice& device) { device.settings.woeType = 0; }));
}

TEST(GetPrint, TheThirdMotionBlockCarriesAsMuchOfTheBaselineAsFits) {
    Desk desk("tulmar");
    const Bytes motion = build(desk, {.mode = FingerDetect}, withDerivedBaseline({130, 125}))->block(24);
    ByteWriter expected;
    expected.u8(8).u8(0).u16(5).u16(10).u16(150).u16(30).u16(400).u16(0).u16(0x80C7).u16(68);
    // Samples travel less 128, as signed bytes: 130 becomes 2, and 125 becomes -3, or 0xFD. A
    // short baseline leaves the block at its full 338 bytes, padded.
    EXPECT_EQ(motion, expected.fill(8).u8(2).u8(0xFD).padTo(338).take());

    // At four bits a sample, the 264 bytes hold 528 samples, more than the block has room for.
    // Each byte opens into two, the low half first: 0x9A gives 0xA0 and 0x90, each then less 128.
    // The block keeps its size and the surplus is dropped.
    const auto packed = std::make_shared<SensorConfigSet>(SensorConfigSet{{.lineSize = 144, .bitDepth = 4}});
    const Bytes cut =
        build(desk, {.mode = FingerDetect, .set = packed}, withDerivedBaseline(Bytes(264, 0x9A)))->block(24);
    ASSERT_EQ(cut.size(), 338u);
    EXPECT_THAT(ByteView(cut).last(2), ElementsAre(0xA0 - 128, 0x90 - 128));
}

TEST(GetPrint, PelmoGetsItsBaselineInFourBits) {
    Desk desk("pelmo-52");
    const PrintRequest request =
        *build(desk, {.flags = kCaptureApplyBaseline}, withDerivedBaseline({0, 64, 68, 187, 188, 255, 128}));
    EXPECT_EQ(request.block(32), ByteWriter().u32(0x30000380).u32(2).take());
    // Each value is (sample - 64) / 8, rounded and held to 0 through 15: 68 gives 1, 128 gives 8,
    // 187 gives 15, while 0 and 255 are clamped. The first sample of a pair takes the low half, so
    // 68 and 187 make 0xF1. The seventh has no partner, and its high half stays 0.
    EXPECT_THAT(request.block(36), ElementsAre(0x00, 0xF1, 0xFF, 0x08));
}

TEST(GetPrint, AFileOfParametersReplacesTheMotionBlockUnlessItHoldsNone) {
    Desk desk;
    ASSERT_OK(palRegWriteString(kSensorKey, "motionParamsPath", "motion.bin"));
    const auto kindsWith = [&](const Bytes& file) {
        EXPECT_OK(palFileWriteAll("motion.bin", file));
        return build(desk, {.mode = FingerDetect})->kinds();
    };
    // Blocks are read from behind the first 0x1A. The second one here is the payload of block 99
    // and ends nothing. A file with nothing after the mark, or with no mark at all, leaves the
    // usual block 8 in place.
    EXPECT_THAT(kindsWith({'h', 'i', 0x1A, 99, 0, 1, 0, 0x1A}), ElementsAre(21, 99));
    EXPECT_THAT(kindsWith({'h', 'i', 0x1A}), ElementsAre(21, 8));
    EXPECT_THAT(kindsWith({99, 0, 0, 0}), ElementsAre(21, 8));
}

TEST(RawCapture, TellsAShortReadFromOneThatNeverCame) {
    Desk desk;
    ASSERT_OK(scsSensorLoadCapturePatch(desk.scs()));
    // One line of 288 bytes comes where two are asked for, so data did arrive, but too little.
    EXPECT_STATUS(KSR_STATUS_BAD_LENGTH, scsSensorCaptureRaw(desk.scs(), 2 * 288, {.lineCount = 1}));

    desk.host.inject(sim::Pipe::Fingerprint, {.delay = 1000000});
    // The capture above has logged a GET_PRINT of its own, which would upset the count awaited
    // below.
    desk.device->clearLog();
    // The capture blocks this thread, so another has to move the clock. It speeds up only once
    // GET_PRINT has arrived and no read of a reply is waiting, so that it is the wait for the
    // print data that runs out.
    std::thread timePasses([&] {
        EXPECT_TRUE(eventually([&] { return desk.device->count(Command::GetPrint) == 1; }));
        EXPECT_TRUE(eventually([&] { return desk.host.waitingTransfers(sim::Pipe::Reply) == 0; }));
        desk.clock.setSpeed(10);
    });
    EXPECT_STATUS(KSR_STATUS_TRANSFER_FLUSHED, scsSensorCaptureRaw(desk.scs(), 288, {.lineCount = 1}));
    timePasses.join();
    desk.clock.setSpeed(1);
}

TEST(FpDigest, TheSampledOneTakesOneSegmentInSixteenAcrossCalls) {
    Bytes data(200);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i);
    ScsFpDigest digest;
    ASSERT_OK(digest.begin(ScsFpDigest::Kind::SampledMd5, 4));
    // With segments of four bytes, the first four of every 64 are taken. This call stops at byte
    // 66, inside the segment 64 to 67, so the digest has to carry its position into the next call.
    // The last segment is cut short by the end of the data, at 129.
    ASSERT_OK(digest.feed(slice(data, 0, 66)));
    ASSERT_OK(digest.feed(slice(data, 66, 64)));
    ASSERT_OK(digest.finish());

    SecretBytes expected = *palCryptoDigest(Bytes{0, 1, 2, 3, 64, 65, 66, 67, 128, 129}, PAL_CRYPTO_MD5);
    // An MD5 has 16 bytes, and the digest's value is 32 bytes long.
    expected.resize(32);
    EXPECT_TRUE(sameBytes(digest.value(), expected));
}

TEST(CaptureStore, TakesTheHeadAndBelievesOnlyATrailerThatIsTaggedAndSane) {
    Desk desk;
    const auto storedAfter = [&](ByteView trailer) {
        return scsOnDevice(desk.scs(), [&](SensorDevice& device) {
            ByteWriter chunk;
            chunk.u16(0xFE01).padTo(8).u16(0xFE01).padTo(16).u16(0xFE01).padTo(32).u16(0x0101).padTo(40);
            scsDeviceCaptureStoreBegin(device, 16);
            // The chunk is 48 bytes with its trailer. 32 are handed back, and the other 16 are
            // what a read of the store gives when the trailer is good.
            EXPECT_EQ(scsDeviceCaptureStoreTake(device, chunk.bytes(trailer).written()).size(), 32u);
            return scsSensorCaptureStoreRead(desk.scs());
        });
    };
    EXPECT_EQ(storedAfter(ByteWriter().text("BPFE").u32(0).take())->size(), 16u);
    // A wrong tag is no error: the read succeeds and is empty. A right tag with an absurd number
    // after it makes the read fail.
    EXPECT_EQ(storedAfter(ByteWriter().text("BPFX").u32(0).take())->size(), 0u);
    EXPECT_STATUS(PAL_STATUS_SIZE_MISMATCH, storedAfter(ByteWriter().text("BPFE").u32(0xFFFFFFF8).take()));
}

class SecureCapture : public testing::TestWithParam<const char*> {};

INSTANTIATE_TEST_SUITE_P(, SecureCapture, testing::Values("sorvix-421", "sorvix-440", "sorvix-460"), nameOfProfile);

TEST_P(SecureCapture, IsEncipheredOnTheWireAndLeavesADigestButNoKey) {
    OwnedSensorRig rig(GetParam());
    const SensorPtr sensor = ksrSafeGetSensor(rig.sensor);
    rig.host.recordTraffic();
    rig.device->queueSwipe({usualFinger()});
    const Result<ImagePtr> image = ksrSensorGetFingerprint(*sensor);
    ASSERT_OK(image);
    EXPECT_TRUE((Captured{.image = *image}.shows(usualFinger())));

    size_t streamed = 0;
    size_t lineStarts = 0;
    for (const sim::Traffic& transfer : rig.host.takeTraffic()) {
        if (transfer.pipe != sim::Pipe::Fingerprint) continue;
        streamed += transfer.data.size();
        // Every offset is tried, odd ones too. In the clear, the mark would head each of hundreds
        // of lines. In enciphered data it turns up by chance about once in 65536 places, so once
        // or twice in 81600 bytes, far below the limit of 30.
        for (size_t at = 0; at + 1 < transfer.data.size(); ++at) lineStarts += loadU16(transfer.data, at) == 0xFE01;
    }
    EXPECT_GT(streamed, 300 * 272u);
    EXPECT_LT(lineStarts, 30u);

    // The kept parameters lack the command byte, so it is put back in front for the offsets of
    // PrintRequest to fit.
    const PrintRequest kept{
        ByteWriter().u8(2).bytes(scsSensorGetCaptureInfo(*sensor->scs)->params.getPrintParams).take()};
    // The first 100 bytes of the block are mere fill in the kept copy, so no key can be read back
    // from it.
    EXPECT_EQ(kept.block(6), ByteWriter().fill(100).u32(0x300).u8(4).u8(1).take());
    EXPECT_FALSE(sameBytes(*scsSensorGetFpDigest(*sensor->scs), Bytes(32)));
    const SecretBytes record = *scsSensorSignEncTemplateData(*sensor->scs, Bytes(32, 1), Bytes(32, 2));
    ASSERT_OK(scsSensorDecVerifyTemplateData(*sensor->scs, record));
    EXPECT_OK(scsSensorMatchVerify(*sensor->scs, {}, *scsSensorGetFpDigest(*sensor->scs))) << "the digests differ";

    // The swipe above left a digest. A capture that is started and then aborted must not leave it
    // standing, so the value goes back to 32 zero bytes.
    KsrSyncCall<ImagePtr> aborted;
    ASSERT_OK(ksrCaptureStart(*sensor, aborted.completion()));
    ASSERT_OK(ksrSensorAbortFingerprint(*sensor));
    EXPECT_TRUE(sameBytes(*scsSensorGetFpDigest(*sensor->scs), Bytes(32))) << "an old capture still vouches";
}

}  // namespace
}  // namespace ksr::test
