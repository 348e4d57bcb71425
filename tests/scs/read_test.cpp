// The fingerprint pipe, the interrupt pipe, and the wait for a finger.
#include <numeric>

#include "scs/finger_state.h"
#include "scs/sensor_reads.h"
#include "scs/sensor_settings.h"
#include "sim/firmware/sensor.h"
#include "tests/scs/rig.h"

namespace ksr::test {
namespace {

using sim::Pipe;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::Pair;

struct Reads : testing::Test, Rig {
    // The completion holds a copy of the inbox, which shares its list with `reads`. A read that
    // ends while the Rig base shuts down, after `reads` itself is gone, still has somewhere to
    // report to.
    ScsReadCompletion record() {
        return [inbox = reads](PalStatus status, ByteSpan data) { inbox.add({status, copyOf(data)}); };
    }

    const Inbox<std::pair<PalStatus, Bytes>> reads;
};

TEST_F(Reads, AreDecipheredAndAFailureOfThatEndsOnlyItsOwnRead) {
    const auto device = attachScripted();
    change([](SensorDevice& d) {
        // This decipherer adds one to the first byte and fails if that byte was 9. So {9} ends its
        // read with 54 and no data, while {1, 7} comes out as {2, 7}.
        d.capture.decrypt = [](ByteSpan data) { return data[0]++ == 9 ? PAL_STATUS_OS_ERROR : PAL_STATUS_SUCCESS; };
    });
    // Three reads meet two packets, so the third stays outstanding: the wait for it times out and
    // stopping ends it with 205.
    for (int i = 0; i < 3; ++i) ASSERT_OK(scsSensorQueueFpRead(*sensor, 128, record()));
    ASSERT_OK(scsSensorStartFpRead(*sensor));
    device->offer(Pipe::Fingerprint, {9});
    device->offer(Pipe::Fingerprint, {1, 7});
    ASSERT_OK(scsSensorWaitFpTransfer(*sensor, [&] { return reads.size() == 2; }, kScsTimeout));

    EXPECT_STATUS(PAL_STATUS_TIMEOUT, scsSensorWaitFpTransfer(*sensor, [&] { return reads.size() == 3; }, 5));
    ASSERT_OK(scsSensorStopFpRead(*sensor));
    EXPECT_THAT(reads.all(), ElementsAre(Pair(54u, IsEmpty()), Pair(0u, Bytes{2, 7}), Pair(205u, IsEmpty())));
}

TEST_F(Reads, TheFirstBufferTellsOfItsHead) {
    const auto device = attachScripted();
    ASSERT_OK(scsSensorQueueFpReadEx(*sensor, 256, true, record()));
    ASSERT_OK(scsSensorStartFpRead(*sensor));
    // These 64 bytes do not complete the read of 256. They are reported early with status 90, and
    // the read goes on.
    device->offer(Pipe::Fingerprint, Bytes(64, 1));
    ASSERT_TRUE(eventually([&] { return reads.size() > 0; }));
    EXPECT_EQ(reads.all().front().first, 90u);

    // The shorter packet ends the transfer. The final report has everything from the start, 64 + 6
    // = 70 bytes, not just what came after the head.
    device->offer(Pipe::Fingerprint, Bytes(6, 1));
    // The last report is examined instead of a count, so the test does not depend on how many
    // early reports there were.
    ASSERT_TRUE(eventually([&] { return reads.all().back().first != 90u; }));
    EXPECT_THAT(reads.all().back(), Pair(0u, Bytes(70, 1)));
}

TEST_F(Reads, FirmwareFiveOneMaySendMoreThanIsWanted) {
    const auto device = attachScripted(80);
    setFirmware(5, 1);
    // Recording starts after the attachment, and the read is the last thing to cross the pipes, so
    // the last recorded transfer is its own.
    host.recordTraffic();
    device->offer(Pipe::Fingerprint, Bytes(200, 1));
    EXPECT_EQ(*scsSensorReadFpData(*sensor, 100, kScsTimeout, [&] { return scsSensorStartFpRead(*sensor); }),
              Bytes(100, 1));
    // The device offers 200 bytes and 100 are wanted. The transfer takes 100 + 64 = 164, and the
    // caller still gets exactly 100.
    EXPECT_EQ(host.takeTraffic().back().data.size(), 164u);
}

TEST(FlashReads, ComeBackWholeOnBothFamiliesAndLeaveThePipesClear) {
    for (const char* profile : {"sorvix-430", "pelmo-52"}) {
        SCOPED_TRACE(profile);
        Rig rig;
        const auto simulated = std::make_shared<sim::Sensor>(profile);
        Bytes stored(256);
        // The bytes count from 0 to 255, so a piece that is shifted, repeated or lost cannot
        // compare equal.
        std::iota(stored.begin(), stored.end(), 0);
        simulated->flash().poke(0x1200, stored);
        rig.attach(simulated);
        // Devices become ready in the rig without being asked for their version, so it has to be
        // fetched explicitly before the patch and the flash reads.
        ASSERT_OK(scsCommandGetVersion(*rig.sensor));
        ASSERT_OK(scsCommandPatch(*rig.sensor, ByteWriter().u16(2).u16(4).text("KSNP").u32(9).u8(1).take()));

        // Anything the first transfer left on a pipe would turn up in the second one and spoil its
        // data.
        for (int twice = 0; twice < 2; ++twice) {
            Bytes read(256);
            // The address is given twice: as a number, and inside the flash command as 00 12 00,
            // high byte first.
            ASSERT_OK(scsSensorSpiFlashTransfer(*rig.sensor, 0x1200, Bytes{0x0B, 0x00, 0x12, 0x00, 0}, read));
            EXPECT_EQ(read, stored);
        }
    }
}

TEST_F(Reads, AShortFlashReadFailsAndHoldsNothingBack) {
    const auto device = attachScripted();
    Bytes data(64);
    device->answer();
    // One byte fewer than the 64 asked for makes the transfer fail with 49. The lock command
    // afterwards must work, which shows that the failed read keeps neither the device nor a pipe
    // occupied.
    device->offer(Pipe::Fingerprint, Bytes(63));
    EXPECT_STATUS(49u, scsSensorSpiFlashTransfer(*sensor, 0, Bytes{0x9F}, data));
    device->answer();
    EXPECT_OK(scsCommandLock(*sensor));
}

TEST_F(Reads, AFlashReadLeavesACaptureAlone) {
    attachScripted();
    ASSERT_OK(scsSensorQueueFpRead(*sensor, 128, record()));
    // The flag makes the device look as if a capture held it. The flash read must back off with
    // 46, leave the flag set and not end the read that is already queued.
    change([](SensorDevice& d) { d.capture.locked = true; });
    Bytes data(64);
    EXPECT_STATUS(46u, scsSensorSpiFlashTransfer(*sensor, 0, Bytes{0x9F}, data));
    EXPECT_TRUE(scsSensorIsLocked(*sensor));
    EXPECT_THAT(reads.all(), IsEmpty());
}

TEST_F(Reads, FlushingTheInterruptPipeDropsOldPacketsAndRestoresItsTimeOut) {
    const auto device = attachScripted();
    scsSensorSetUseInterruptEndpoint(*sensor, true);
    // Flushing may use a time-out of its own on the pipe, so the usual one is noted first and
    // compared afterwards.
    const Millis usual = host.pipeTimeout(Pipe::Interrupt);
    for (int i = 0; i < 2; ++i) device->offer(Pipe::Interrupt, {2, 0, 0, 0, 0});
    ASSERT_OK(scsSensorFlushInterruptPipe(*sensor));
    EXPECT_EQ(host.pipeTimeout(Pipe::Interrupt), usual);

    ASSERT_OK(scsSensorQueueInterruptRead(*sensor, 5, record()));
    // The old packets begin with 2 and this one with 1, so the read shows which of them it
    // received.
    device->offer(Pipe::Interrupt, {1, 0, 0, 0, 0});
    ASSERT_TRUE(eventually([&] { return reads.size() == 1; }));
    EXPECT_THAT(reads.all(), ElementsAre(Pair(0u, Bytes{1, 0, 0, 0, 0})));
}

struct FingerWait : testing::Test, Rig {
    // Returns the sequence number of the queued wait, which is what palWorkItemCancel needs to
    // find it. Earlier reports are dropped, so each start counts from zero.
    uint32_t start(FingerStateRequest request) {
        reports.clear();
        return scsSensorQueueFingerState(*sensor, request, [inbox = reports](const Result<ScsFingerState>& state) {
            // A failure has no state and is recorded as Unknown, which is 0. A 0 may therefore
            // also come with success, so tests compare the status together with the state.
            inbox.add({state.status(), static_cast<int>(state.valueOr(ScsFingerState::Unknown))});
        });
    }

    const std::shared_ptr<ScriptedDevice> device = attachScripted();
    const Inbox<std::pair<PalStatus, int>> reports;
};

TEST_F(FingerWait, PollsUntilAFingerIsThere) {
    // All answers are in place before the polling starts. The first three say the same, and only
    // the first of them is reported; the fourth differs and ends the wait, so four polls give two
    // reports.
    for (const uint8_t state : {1, 1, 1, 2}) device->answer(Bytes{state, 0x10, 0, 0, 0});
    start({.pollPeriod = 1, .captureMode = 4});
    ASSERT_TRUE(eventually([&] { return reports.size() == 2; }));
    EXPECT_THAT(reports.all(), ElementsAre(Pair(0u, 1), Pair(0u, 3)));
    // 23 is 0x17, the request for the finger status. Attaching sends no command, so these four are
    // all the device has received.
    EXPECT_EQ(device->requests(), std::vector(4, Bytes{23}));
}

TEST_F(FingerWait, ListensAndLetsOtherWorkPass) {
    scsSensorSetUseInterruptEndpoint(*sensor, true);
    start({.captureMode = 4});
    ASSERT_TRUE(eventually([&] { return reports.size() == 1; }));
    // The lock command goes through while the wait is still listening, so a waiting finger request
    // does not block the command queue.
    device->answer();
    EXPECT_OK(scsCommandLock(*sensor));

    // The first packet brings no change from the state already reported, 0, and adds no report.
    // The second one ends the wait with 3.
    device->offer(Pipe::Interrupt, {0, 0, 0, 0, 0});
    device->offer(Pipe::Interrupt, {2, 0, 0, 0, 0});
    ASSERT_TRUE(eventually([&] { return reports.size() == 2; }));
    EXPECT_THAT(reports.all(), ElementsAre(Pair(0u, 0), Pair(0u, 3)));
}

TEST_F(FingerWait, OnePacketMayEndIt) {
    scsSensorSetUseInterruptEndpoint(*sensor, true);
    setFirmware(4, 30);
    // The same packet gives state 1 in mode 4 but state 3 in mode 2, so the mode decides what
    // counts as a finger. The last packet has three bytes instead of five and is refused.
    const std::tuple<uint32_t, Bytes, PalStatus, int> table[] = {
        {4, {1, 0x10, 0, 0, 0}, PAL_STATUS_SUCCESS, 1},
        {2, {1, 0x10, 0, 0, 0}, PAL_STATUS_SUCCESS, 3},
        {4, {2, 0, 0}, PAL_STATUS_INVALID_PARAMETER, 0},
    };
    for (const auto& [mode, packet, status, state] : table) {
        start({.captureMode = mode, .reportFirst = false});
        device->offer(Pipe::Interrupt, packet);
        ASSERT_TRUE(eventually([&] { return reports.size() == 1; }));
        EXPECT_THAT(reports.all(), ElementsAre(Pair(status, state)));
    }
}

TEST_F(FingerWait, IsCancelledWithOrWithoutAReportAndEndsWithItsDevice) {
    scsSensorSetUseInterruptEndpoint(*sensor, true);
    const auto listening = [&] { return host.waitingTransfers(Pipe::Interrupt) == 1; };
    for (const uint32_t code : {0, 1}) {
        const uint32_t sequence = start({.reportFirst = false});
        // The wait has to be listening on the pipe before it is cancelled, otherwise only a queued
        // item would be tested and not the withdrawal of its transfer.
        ASSERT_TRUE(eventually(listening));
        palWorkItemCancel(subsystem->queue, sequence, code);
        // Reports are counted only once the queue is empty, so a late one cannot be missed. Code 0
        // ends the wait with a report, code 1 without.
        ASSERT_TRUE(eventually([&] { return subsystem->queue.empty(); }));
        EXPECT_FALSE(listening());
        EXPECT_EQ(reports.size(), code == 0 ? 1u : 0u);
    }

    start({.reportFirst = false});
    ASSERT_TRUE(eventually(listening));
    host.unplug();
    ASSERT_TRUE(eventually([&] { return subsystem->queue.empty(); }));
    EXPECT_THAT(reports.all(), ElementsAre(Pair(19u, 0)));
}

}  // namespace
}  // namespace ksr::test
