/*
 * Checks the simulated sensor's commands, injected faults and image stream by writing requests and
 * reading its pipes by hand. A typical capture loads a patch, starts waiting for a finger, queues
 * a swipe and then takes what the interrupt and fingerprint pipes hold. The stream ends with a
 * closing line, and the capture counts as running until that line has been read. While a capture
 * streams, flash transfers are refused until it is stopped.
 */
#include <gtest/gtest.h>

#include "tests/sim/wired_sensor.h"
#include "tests/support/test_clock.h"

namespace ksr::sim {
namespace {

using test::WiredSensor;

const Bytes kGetVersion = {1};
const Bytes kStopPrint = {4};
const Bytes kGetFingerStatus = {23};
// Asks for a flash transfer of 4 bytes, the opcode 0x9F and 3 fillers, so the reply is 2 status
// bytes and the 4 clocked back.
const Bytes kReadFlashId = ByteWriter().u8(11).padTo(21).u32(4).padTo(35).u8(0x9F).fill(3).take();
// 288 is the length of a line in bytes. The section at the end announces 24 bytes and carries
// them.
const Bytes kWaitForFinger = ByteWriter().u8(2).u16(288).u16(0).u16(8).u16(24).fill(24).take();

TEST(Sensor, ReportsItsVersionAndPatchUntilItIsReset) {
    WiredSensor sensor("sorvix-430", 0x0102);
    ASSERT_EQ(sensor.load(kBasePatch), Status::Ok);
    const Bytes version = sensor.exchange(kGetVersion);
    ASSERT_EQ(version.size(), 38u);
    // Unit 0x0102 shows as 0, 0, 1, 2 after 'K', 'S', high byte first.
    EXPECT_EQ(copyOf(slice(version, 2 + 4, 20)),
              (Bytes{12, 0, 0, 0, 4, 30, 1, 1, 0, 1, 0, 7, 'K', 'S', 0, 0, 1, 2, 0, 0}));

    sensor.write(Bytes{5, 10, 0});
    // The reset waits until its reply has been read, so write and take are used apart here to look
    // in between.
    EXPECT_EQ(sensor.reenumerations, 0u);
    EXPECT_EQ(sensor.take(Pipe::Reply), (Bytes{0, 0}));
    EXPECT_EQ(sensor.reenumerations, 1u);
    sensor.busReset();
    EXPECT_EQ(sensor.statusOf({26}), Status::NoPatchLoaded);
}

TEST(Sensor, RefusesWhatItCannotDo) {
    WiredSensor sensor("sorvix-430");
    EXPECT_EQ(sensor.statusOf({1, 0}), Status::BadLength);
    EXPECT_EQ(sensor.statusOf({39}), Status::Unsupported);
    // The section announces 4 bytes and brings 1.
    EXPECT_EQ(sensor.statusOf({6, 2, 0, 4, 0, 'K'}), Status::BadPatch);
    EXPECT_EQ(sensor.statusOf(kWaitForFinger), Status::Unsupported);

    sensor.load(kCapturePatch);
    EXPECT_EQ(sensor.statusOf(ByteWriter().u8(2).u16(271).u16(1).take()), Status::BadParameter);
    // One byte short, the last section no longer holds its 24 bytes.
    EXPECT_EQ(sensor.statusOf(Bytes(kWaitForFinger.begin(), kWaitForFinger.end() - 1)), Status::BadParameter);
    EXPECT_EQ(sensor.statusOf(kWaitForFinger), Status::Ok);
    // The capture accepted just before is streaming now, which blocks the flash until kStopPrint.
    EXPECT_EQ(sensor.statusOf(kReadFlashId), Status::Streaming);
    sensor.exchange(kStopPrint);
    EXPECT_EQ(sensor.exchange(kReadFlashId), (Bytes{0, 0, 0xFF, 0x20, 0x20, 0x13}));
}

TEST(Sensor, OneLeftStreamingRefusesItsFlashUntilItIsStopped) {
    for (const Status refusal : {Status::Streaming, Status::Busy}) {
        WiredSensor sensor("sorvix-430");
        sensor.inject({.kind = FaultKind::LeftStreaming, .command = Command::SpiTransfer, .status = refusal});
        // Answered as usual; the state shows at the flash transfer that the fault names.
        EXPECT_EQ(sensor.statusOf(kGetVersion), Status::Ok);
        EXPECT_EQ(sensor.statusOf(kReadFlashId), refusal);
        EXPECT_EQ(sensor.statusOf(kReadFlashId), refusal) << "it streams until it is stopped";
        sensor.exchange(kStopPrint);
        EXPECT_EQ(sensor.exchange(kReadFlashId), (Bytes{0, 0, 0xFF, 0x20, 0x20, 0x13}));
    }
}

TEST(Sensor, FaultsStrikeTheChosenCommandOnly) {
    WiredSensor sensor("tulmar");
    sensor.inject({.kind = FaultKind::ShortReply, .command = Command::GetVersion, .value = 5, .skip = 1});
    EXPECT_EQ(sensor.exchange(kGetFingerStatus).size(), 7u);
    // skip = 1 spares the first, the second is cut to 5 bytes, and then the fault is spent. The
    // finger status asked for before did not count towards the skip.
    for (const size_t size : {38, 5, 38}) EXPECT_EQ(sensor.exchange(kGetVersion).size(), size);
    EXPECT_EQ(sensor.count(Command::GetVersion), 3u);
}

TEST(Sensor, AFaultThatNamesNoCommandCountsEveryCommandAndSilencesAllFromItsOwnOn) {
    WiredSensor sensor("tulmar");
    sensor.inject({.kind = FaultKind::Ignored, .skip = 2, .times = Fault::kAlways});
    // This request and the next use up skip = 2; from the third on nothing is answered.
    EXPECT_EQ(sensor.exchange(kGetFingerStatus).size(), 7u);
    EXPECT_EQ(sensor.exchange(kGetVersion).size(), 38u);
    for (const Bytes& request : {kGetFingerStatus, kGetVersion, kStopPrint})
        EXPECT_TRUE(sensor.exchange(request).empty());
    EXPECT_EQ(sensor.count(), 5u);
    EXPECT_EQ(sensor.log().size(), 2u) << "those left unanswered are counted, not logged";
}

TEST(Sensor, AQueuedSwipeIsAnnouncedAndThenStreamed) {
    WiredSensor sensor("sorvix-430");
    sensor.load(kCapturePatch);
    sensor.exchange(kWaitForFinger);
    EXPECT_EQ(sensor.exchange(kGetFingerStatus)[2], 0);
    EXPECT_TRUE(sensor.take(Pipe::Interrupt).empty());
    EXPECT_TRUE(sensor.take(Pipe::Fingerprint).empty());

    const Picture picture(200, 30, 90);
    sensor.queueSwipe({.picture = picture});
    EXPECT_EQ(sensor.exchange(kGetFingerStatus)[2], 2);
    EXPECT_EQ(sensor.take(Pipe::Interrupt), (Bytes{2, 0x10, 0, 0, 0}));
    EXPECT_TRUE(sensor.take(Pipe::Interrupt).empty());

    // The expected lines come from a separate SwipeSensor run on the same picture.
    const Bytes lines = SwipeSensor(14, 8, 288).swipe(picture);
    EXPECT_EQ(sensor.take(Pipe::Fingerprint, 64), copyOf(slice(lines, 0, 64)));
    // A read may end inside a line, here after 64 of 288 bytes, and the next one goes on from
    // there. Its room stops just short of the closing line.
    EXPECT_EQ(sensor.take(Pipe::Fingerprint, lines.size() - 64), copyOf(slice(lines, 64, lines.size() - 64)));
    const Bytes closing = sensor.take(Pipe::Fingerprint);
    ASSERT_EQ(closing.size(), 288u);
    EXPECT_EQ(copyOf(slice(closing, 0, 3)), (Bytes{1, 1, 0}));
    EXPECT_FALSE(sensor.capturing());
}

// It answers STOP_PRINT at once, and what it held back comes only a moment later.
TEST(Sensor, AStoppedSwipeMaySendItsLastLinesAfterTheReply) {
    test::TestClock clock(0);
    WiredSensor sensor("sorvix-430");
    sensor.load(kCapturePatch);
    sensor.exchange(kWaitForFinger);
    const Picture picture(200, 30, 90);
    sensor.queueSwipe({.picture = picture, .stallAfterLines = 10, .linesAfterStop = 5});

    constexpr size_t kLine = 288;
    const Bytes lines = SwipeSensor(14, 8, kLine).swipe(picture);
    // 10 lines come, 2880 bytes, although the read has room for far more.
    EXPECT_EQ(sensor.take(Pipe::Fingerprint), copyOf(slice(lines, 0, 10 * kLine)));
    EXPECT_EQ(sensor.statusOf(kStopPrint), Status::Ok);
    EXPECT_TRUE(sensor.take(Pipe::Fingerprint).empty());
    clock.advance(kLateLinesDelay - 1);
    EXPECT_TRUE(sensor.take(Pipe::Fingerprint).empty());
    // The reply to the stop does not end the capture, as lines are still owed.
    EXPECT_TRUE(sensor.capturing());

    clock.advance(1);
    const Bytes late = sensor.take(Pipe::Fingerprint);
    // 5 lines held back and the closing one: 6 * 288 = 1728 bytes.
    ASSERT_EQ(late.size(), 6 * kLine);
    EXPECT_EQ(copyOf(slice(late, 0, 5 * kLine)), copyOf(slice(lines, 10 * kLine, 5 * kLine)));
    EXPECT_EQ(copyOf(slice(late, 5 * kLine, 3)), (Bytes{1, 1, 0}));
    EXPECT_FALSE(sensor.capturing());
}

TEST(Sensor, ASweepPeaksAtTheOptimumOfItsUnit) {
    ByteWriter request;
    request.u8(2).u16(16).u16(32).u16(3).u16(9).u32(0x30042008).u32(0x2014).u8(4);
    // This section sweeps from 0x7C0000 to 0x8B0000 in steps of 0x10000, which makes 0x8B - 0x7C +
    // 1 = 16 values.
    request.u16(13).u16(36).u32(1).u32(0x7C0000).u32(0x10000).u32(0x8B0000).u32(0xFF00FFFF).u32(1).fill(12);
    const Bytes sweep = request.take();

    for (uint32_t unit = 1; unit <= 5; ++unit) {
        WiredSensor sensor("tulmar", unit);
        sensor.load(kCalibrationPatch);
        ASSERT_EQ(sensor.statusOf(sweep), Status::Ok);
        const Bytes lines = sensor.take(Pipe::Fingerprint);
        // 32 lines of 16 bytes, so each of the 16 values gets two lines.
        ASSERT_EQ(lines.size(), 32u * 16);
        Bytes levels;
        // Samples byte 8, in the middle of the first of the value's two lines.
        for (size_t value = 0; value < 16; ++value) levels.push_back(lines[value * 32 + 8]);
        // Index 0 stands for 0x7C, so a peak at index 3 would mean 0x7F.
        EXPECT_EQ(0x7C + (std::ranges::max_element(levels) - levels.begin()), sensor.optima().adcDelay);
    }
}

}  // namespace
}  // namespace ksr::sim
