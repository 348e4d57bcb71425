/*
 * Drives queued transfers through an open sensor and checks their order, their final states and
 * which failures are reported as a lost device. A test queues requests, the library hands them to
 * the simulated host, and the echo device supplies the bytes. Completion comes from other threads,
 * so tests wait on a request's state or on the number of transfers the host holds before they
 * judge. Faults are injected before the transfer they are meant for is queued. Time-outs are
 * passed by speeding up the test clock for a moment.
 */
#include "pal/device/driver_x.h"
#include "pal/device/host_functions.h"
#include "tests/device/rig.h"
#include "tests/support/test_clock.h"

namespace ksr::test {
namespace {

using sim::Pipe;
using sim::TransferStatus;
using testing::ElementsAre;
using Request = std::shared_ptr<QueuedReadRequest>;
using enum TransferState;

constexpr auto kSplit = QueuedReadRequest::Mode::Split;

// Values rise by one from the first and wrap after 255, so a piece of a longer run can be
// recognised: counting(10, 40) is 40 to 49.
Bytes counting(size_t size, uint8_t first = 0) {
    Bytes bytes(size);
    for (uint8_t& byte : bytes) byte = first++;
    return bytes;
}

TransferState outcome(const Request& request) {
    // The result of the wait is ignored: after 30 seconds the unfinished state is returned, and
    // the caller's comparison fails instead of hanging.
    comesTrue([&] { return request->finished(); });
    return request->state();
}

class Transport : public testing::Test {
protected:
    Transport() {
        host.plug(device);
        reopen();
        // Drops what was heard about the device's arrival, so that a test finds only its own
        // events.
        log.take();
    }

    void reopen() {
        // Without this the assignment below would open the second sensor while the first was still
        // open.
        sensor.reset();
        sensor = *palSensorOpen(*platform, host.path());
    }

    Request read(TransferQueue queue, size_t size, QueuedReadRequest::Mode mode = {}) {
        const Request request = QueuedReadRequest::toRead(size, changed, mode);
        EXPECT_OK(palSensorQueueTransfer(*sensor, queue, request));
        return request;
    }

    Request write(Bytes data) {
        const Request request = QueuedReadRequest::toWrite(std::move(data), changed);
        EXPECT_OK(palSensorQueueTransfer(*sensor, TransferQueue::Request, request));
        return request;
    }

    struct Exchange {
        Request reply;
        Request request;
    };
    // Braces evaluate from left to right, so the reply buffer is queued before the request it
    // belongs to. A request with no such buffer is written and nothing is read for it.
    Exchange send(Bytes data) { return {read(TransferQueue::Reply, 64), write(std::move(data))}; }

    // Proves that commands still work, and also serves as a barrier: once a full round trip is
    // over, the tests take it that earlier events have been dealt with.
    void expectEcho() {
        const Request reply = send({7, 8, 9}).reply;
        ASSERT_EQ(outcome(reply), Done);
        EXPECT_THAT(copyOf(reply->data()), ElementsAre(7, 8, 9));
    }

    bool hostHas(Pipe pipe, size_t count) {
        return comesTrue([&] { return host.waitingTransfers(pipe) == count; });
    }

    TestClock clock{0};
    sim::Host host;
    const std::shared_ptr<EchoDevice> device = std::make_shared<EchoDevice>();
    const std::shared_ptr<PalEvent> changed = std::make_shared<PalEvent>();
    const std::unique_ptr<PalContext> platform = *palInit();
    const PnpMonitorPtr monitor = *palPnpOpen(*platform);
    PnpLog log{*monitor};
    // Declared last and so destroyed first, while the log, the monitor, the platform and the host
    // still exist.
    std::unique_ptr<SensorRecord> sensor;
};

TEST_F(Transport, CommandsGoOneExchangeAtATime) {
    device->mute = true;
    const Exchange first = send({1});
    const Exchange second = send({2, 2});
    ASSERT_EQ(outcome(first.request), Done);
    ASSERT_TRUE(hostHas(Pipe::Reply, 1));
    EXPECT_OK(palSensorFlushQueue(*sensor, TransferQueue::Interrupt));
    // The two are the first request and the read of its reply; the second exchange has not reached
    // the host.
    EXPECT_EQ(host.counts().transfers, 2u);
    EXPECT_EQ(second.request->state(), Queued);

    // Has to come before the feed, because the reply that ends the first exchange lets the second
    // be written, and that one needs its echo.
    device->mute = false;
    device->feed(Pipe::Reply, {0x11});
    ASSERT_EQ(outcome(second.reply), Done);
    EXPECT_THAT(copyOf(first.reply->data()), ElementsAre(0x11));
    EXPECT_THAT(copyOf(second.reply->data()), ElementsAre(2, 2));
    EXPECT_OK(changed->wait(0));
}

TEST_F(Transport, ARequestWithoutAReplyBufferIsOnlyWritten) {
    EXPECT_EQ(outcome(write({1, 2})), Done);
    // Closing first ends whatever might still be under way, so the count is final. One transfer
    // means that no reply was read.
    sensor.reset();
    EXPECT_EQ(host.counts().transfers, 1u);
}

TEST_F(Transport, OnlySomeErrorsLoseTheDevice) {
    // The last column is the number of losses expected. The same error can count differently by
    // pipe: 121 loses the device on three of them but not on the interrupt pipe.
    const struct {
        Pipe pipe;
        uint32_t error;
        size_t losses;
    } cases[] = {
        {Pipe::Request, 55, 0},       {Pipe::Request, 121, 1},     {Pipe::Request, 31, 1},
        {Pipe::Reply, 995, 0},        {Pipe::Reply, 1167, 0},      {Pipe::Reply, 121, 1},
        {Pipe::Fingerprint, 1223, 0}, {Pipe::Fingerprint, 121, 1}, {Pipe::Interrupt, 121, 0},
        {Pipe::Interrupt, 1359, 1},
    };
    for (const auto& [pipe, error, losses] : cases) {
        SCOPED_TRACE(testing::Message() << "pipe " << static_cast<int>(pipe) << ", error " << error);
        const size_t before = host.counts().losses;
        host.inject(pipe, {.status = TransferStatus{error}});
        EXPECT_OK(palSensorStartFingerprintReads(*sensor));
        // An echo of the failing request would stay in the device and be taken for the answer to
        // expectEcho below.
        device->mute = true;
        const Request failing = pipe == Pipe::Request       ? write({1})
                                : pipe == Pipe::Reply       ? send({1}).reply
                                : pipe == Pipe::Fingerprint ? read(TransferQueue::Fingerprint, 8)
                                                            : read(TransferQueue::Interrupt, 8);
        EXPECT_EQ(outcome(failing), Failed);
        EXPECT_TRUE(failing->data().empty());
        device->mute = false;
        expectEcho();  // by which time a loss has been reported
        EXPECT_EQ(host.counts().losses - before, losses);
        // With no losses expected this is an empty vector, otherwise it holds one line.
        EXPECT_EQ(log.take(), std::vector(losses, PnpLog::line(PnpEventKind::DeviceLost, host.path())));
    }
}

TEST_F(Transport, AFailedExchangeLosesTheDeviceOnce) {
    host.inject(Pipe::Request, {.status = TransferStatus::Stalled});
    const Exchange exchange = send({1});
    ASSERT_EQ(outcome(exchange.request), Failed);
    // The write has failed, yet the read of its reply is with the host and ends only by its
    // time-out. That is a second failure of the same exchange, and it must not add a second loss.
    ASSERT_TRUE(hostHas(Pipe::Reply, 1));
    clock.setSpeed(100);  // through the reply pipe's time-out
    EXPECT_EQ(outcome(exchange.reply), Failed);
    clock.setSpeed(0);
    expectEcho();
    EXPECT_EQ(host.counts().losses, 1u);
}

TEST_F(Transport, CountsFromTheHostAreChecked) {
    device->mute = true;
    host.inject(Pipe::Request, {.reportedLength = 2});
    EXPECT_EQ(outcome(write({1, 2, 3})), Failed);
    // A count of 0 is accepted for a write of three bytes, while the partial count of 2 above is
    // an error.
    host.inject(Pipe::Request, {.reportedLength = 0});
    EXPECT_EQ(outcome(write({1, 2, 3})), Done);

    // One more than the five bytes the read below has room for.
    host.inject(Pipe::Interrupt, {.reportedLength = 6});
    device->feed(Pipe::Interrupt, {1});
    EXPECT_EQ(outcome(read(TransferQueue::Interrupt, 5)), Failed);
}

TEST_F(Transport, ARefusalFailsOnlyItsOwnTransfer) {
    host.inject(Pipe::Interrupt, {.refused = true});
    const std::array reads{read(TransferQueue::Interrupt, 5), read(TransferQueue::Interrupt, 5),
                           read(TransferQueue::Interrupt, 5)};
    // The refused read is out of the way, the second is with the host and the third waits its
    // turn, since this queue has one transfer there at a time.
    ASSERT_TRUE(hostHas(Pipe::Interrupt, 1));
    device->feed(Pipe::Interrupt, {1});
    device->feed(Pipe::Interrupt, {2});
    EXPECT_EQ(outcome(reads[0]), Failed);
    EXPECT_EQ(outcome(reads[1]), Done);
    EXPECT_EQ(outcome(reads[2]), Done);  // started by the end of the one before it
    EXPECT_EQ(host.counts().losses, 0u);
}

TEST_F(Transport, FourFingerprintReadsWaitOnceStreamingHasBegun) {
    std::vector<Request> reads;
    for (int i = 0; i < 6; ++i) reads.push_back(read(TransferQueue::Fingerprint, 10));
    // Gives the reads time to start if they were going to; the host must still have none.
    expectEcho();
    EXPECT_EQ(host.waitingTransfers(Pipe::Fingerprint), 0u);

    ASSERT_OK(palSensorStartFingerprintReads(*sensor));
    ASSERT_TRUE(hostHas(Pipe::Fingerprint, 4));
    expectEcho();
    EXPECT_EQ(host.waitingTransfers(Pipe::Fingerprint), 4u);

    // The device hands out one long message in pieces of the size asked for, so read i gets the
    // ten bytes from 10 * i, and the sixth read gets nothing.
    device->feed(Pipe::Fingerprint, counting(50));
    ASSERT_EQ(outcome(reads[4]), Done);
    for (uint8_t i = 0; i < 5; ++i) EXPECT_EQ(copyOf(reads[i]->data()), counting(10, i * 10));

    ASSERT_OK(palSensorFlushQueue(*sensor, TransferQueue::Fingerprint));
    EXPECT_EQ(reads[5]->state(), Flushed);
    // The flush has also ended the streaming, so a read queued now stays away from the host until
    // streaming is started again.
    const Request afterFlush = read(TransferQueue::Fingerprint, 10);
    expectEcho();
    EXPECT_EQ(host.waitingTransfers(Pipe::Fingerprint), 0u);
}

TEST_F(Transport, ASplitReadShowsItsHeadAndKeepsTheSensorAwake) {
    ASSERT_OK(palSensorEnableSelectiveSuspend(*sensor, 300));
    ASSERT_OK(palSensorStartFingerprintReads(*sensor));
    // One byte more than the head of 64, so the read becomes two transfers.
    const Request split = read(TransferQueue::Fingerprint, 65, kSplit);
    ASSERT_TRUE(comesTrue([&] { return split->state() == SplitStarted; }));

    device->feed(Pipe::Fingerprint, counting(64));
    ASSERT_TRUE(comesTrue([&] { return split->state() == HeadArrived; }));
    EXPECT_EQ(copyOf(split->data()), counting(64));
    EXPECT_TRUE(comesTrue([&] { return host.suspendDelay() == kForever; }));

    device->feed(Pipe::Fingerprint, {64});
    ASSERT_EQ(outcome(split), Done);
    EXPECT_EQ(copyOf(split->data()), counting(65));

    device->feed(Pipe::Fingerprint, counting(64));
    EXPECT_EQ(outcome(read(TransferQueue::Fingerprint, 64, kSplit)), Done);
    // Two for the 65 bytes and one for the 64, which leave no tail to split off.
    EXPECT_EQ(host.counts().transfers, 3u);
}

TEST_F(Transport, ABadHeadLeavesNoHoleInTheDataAndLosesTheDeviceOnce) {
    ASSERT_OK(palSensorStartFingerprintReads(*sensor));
    device->feed(Pipe::Fingerprint, counting(10));
    device->feed(Pipe::Fingerprint, counting(20, 10));
    const Request shortHead = read(TransferQueue::Fingerprint, 100, kSplit);
    ASSERT_EQ(outcome(shortHead), Done);
    // The head brought 10 bytes instead of 64 and the tail 20. They are joined at offset 10, not
    // 64, which gives 0 to 29 without a gap.
    EXPECT_EQ(copyOf(shortHead->data()), counting(30));

    host.inject(Pipe::Fingerprint, {.status = TransferStatus::InternalError});
    const Request failedHead = read(TransferQueue::Fingerprint, 100, kSplit);
    EXPECT_THAT(log.take(1), ElementsAre(PnpLog::line(PnpEventKind::DeviceLost, host.path())));
    // Fills the tail, which is 100 - 64 = 36 bytes. The read still fails because of its head, and
    // the loss already reported is not reported again.
    device->feed(Pipe::Fingerprint, counting(36));
    EXPECT_EQ(outcome(failedHead), Failed);
    expectEcho();  // the completion has been judged by now
    EXPECT_EQ(host.counts().losses, 1u);
    EXPECT_THAT(log.take(), testing::IsEmpty());
}

TEST_F(Transport, FlushingAndClosingEndEveryTransfer) {
    const Request event = read(TransferQueue::Event, 64);
    ASSERT_OK(palSensorFlushQueue(*sensor, TransferQueue::Event));
    EXPECT_EQ(event->state(), Flushed);

    device->mute = true;
    const std::array left{send({1}).reply, send({2}).request, read(TransferQueue::Interrupt, 5),
                          read(TransferQueue::Event, 64)};
    ASSERT_TRUE(hostHas(Pipe::Interrupt, 1));
    sensor.reset();
    // The states are read without waiting, because closing must not return before each of these
    // has ended.
    for (const Request& request : left) EXPECT_EQ(request->state(), Flushed);
    EXPECT_EQ(host.waitingTransfers(Pipe::Reply) + host.waitingTransfers(Pipe::Interrupt), 0u);
    EXPECT_EQ(host.counts().losses, 0u);
}

TEST_F(Transport, ATransferThatTheHostKeepsOutlivesTheSensor) {
    host.inject(Pipe::Interrupt, {.ignoresAbort = true});
    // The test keeps no owning pointer, so this expires when the library and the host side have
    // let go of the request.
    const std::weak_ptr<QueuedReadRequest> kept = read(TransferQueue::Interrupt, 5);
    ASSERT_TRUE(hostHas(Pipe::Interrupt, 1));
    clock.setSpeed(100);
    ASSERT_OK(palSensorFlushQueue(*sensor, TransferQueue::Interrupt));
    clock.setSpeed(0);
    reopen();
    ASSERT_FALSE(kept.expired());
    EXPECT_EQ(kept.lock()->state(), Flushed);

    // Lets the host finish the old transfer at last. Until then its request had to stay alive,
    // since the host could still write into its buffer.
    device->feed(Pipe::Interrupt, {1, 2, 3, 4, 5});
    ASSERT_TRUE(hostHas(Pipe::Interrupt, 0));
    expectEcho();
    sensor.reset();
    EXPECT_TRUE(kept.expired());
}

TEST_F(Transport, AHostThatHangsHoldsUpNeitherFlushNorClose) {
    // Static, so that the lambda below can use them without a capture and still convert to a plain
    // function pointer.
    static PalEvent entered, released;
    sensor.reset();
    WbfUsbInterfaceFunctions functions = *palHostGetFunctions();
    functions.writePipe = [](uint8_t*, uint32_t, KsrOverlapped*) {
        entered.set();
        released.wait(kForever);
        return 1u;
    };
    ::setWBFUSBInterafceFunctions(&functions);

    auto worker =
        std::make_shared<TransportWorker>(host.path(), *WinUsbDevice::open(host.path()), std::chrono::milliseconds(20));
    const std::weak_ptr<TransportWorker> leftBehind = worker;
    const Request stuck = QueuedReadRequest::toWrite({1}, changed);
    const Request waiting = QueuedReadRequest::toRead(5, changed);
    {
        DriverX transport(std::move(worker));
        transport.worker().queue(TransferQueue::Request, stuck);
        // From here on the worker is known to be stuck inside the host's function, so the flush
        // and the close below really meet the hang.
        entered.wait(kForever);
        transport.worker().queue(TransferQueue::Interrupt, waiting);
        transport.worker().flush(TransferQueue::Request);
        EXPECT_EQ(stuck->state(), Flushed);
    }
    EXPECT_EQ(waiting->state(), Flushed);
    // The transport is gone, but the thread inside the host call still needs its worker, which is
    // freed only after that call returns.
    EXPECT_FALSE(leftBehind.expired());

    released.set();
    EXPECT_TRUE(comesTrue([&] { return leftBehind.expired(); }));
    // The late success of the write must not overwrite the state that the flush gave.
    EXPECT_EQ(stuck->state(), Flushed);
    EXPECT_EQ(host.counts().transfers, 0u);
}

TEST_F(Transport, AnUnplugAtAnyTransferEndsThemAll) {
    // One interrupt read and four exchanges of two transfers make nine, so an unplug at the eighth
    // still comes before the last exchange is complete.
    for (size_t number = 1; number <= 8; ++number) {
        host.unplugAtTransfer(number);
        const Request interrupt = read(TransferQueue::Interrupt, 5);
        std::vector<Exchange> exchanges;
        for (uint8_t i = 0; i < 4; ++i) exchanges.push_back(send({i}));

        EXPECT_EQ(outcome(interrupt), Failed);
        EXPECT_EQ(outcome(exchanges.back().reply), Failed);
        EXPECT_THAT(log.take(1), ElementsAre(PnpLog::line(PnpEventKind::Removal, host.path())));
        EXPECT_STATUS(PAL_STATUS_DEVICE_IO_FAILED, palSensorGetDeviceInfo(*sensor));

        host.plug(std::make_shared<EchoDevice>());
        // Waits for the arrival and removes it, or the next round would find it beside its
        // removal.
        log.take(1);
        reopen();
        expectEcho();
    }
    EXPECT_EQ(host.counts().losses, 0u);
}

TEST_F(Transport, ManyThreadsMayQueueAndFlushAtOnce) {
    std::jthread flusher([&](std::stop_token stop) {
        while (!stop.stop_requested()) {
            const Request interrupt = read(TransferQueue::Interrupt, 5);
            EXPECT_OK(palSensorFlushQueue(*sensor, TransferQueue::Interrupt));
            // The device sends nothing on this pipe, so the flush is the one way such a read can
            // end.
            EXPECT_EQ(interrupt->state(), Flushed);
        }
    });
    std::vector<Exchange> exchanges;
    for (int i = 0; i < 200; ++i) exchanges.push_back(send(counting(3, static_cast<uint8_t>(i))));
    for (uint8_t i = 0; const Exchange& exchange : exchanges) {
        ASSERT_EQ(outcome(exchange.reply), Done);
        // Each request starts with its own number, so a reply given to the wrong exchange would
        // show: the sixth must hold 5, 6, 7.
        EXPECT_EQ(copyOf(exchange.reply->data()), counting(3, i++));
    }
}

}  // namespace
}  // namespace ksr::test
