// What the transport and the simulated host add to every command: four hand-overs between threads.
#include <benchmark/benchmark.h>

#include "pal/device/sensor.h"
#include "pal/platform.h"
#include "sim/host/host.h"

namespace ksr {
namespace {

// Has two bytes of reply ready at all times.
class ReadyDevice : public sim::UsbDevice {
    sim::UsbIdentity identity() const override { return {}; }
    void powerOn(sim::UsbPort&) override {}
    void powerOff() override {}
    void busReset() override {}
    void write(ByteView) override {}
    sim::Delivery read(sim::Pipe, ByteSpan) override { return {2, true}; }
    void resetPipe(sim::Pipe) override {}
};

void commandRoundTrip(benchmark::State& state) {
    sim::Host host;
    host.plug(std::make_shared<ReadyDevice>());
    const auto platform = *palInit();
    const auto sensor = *palSensorOpen(*platform, host.path());
    const auto changed = std::make_shared<PalEvent>();

    for (auto _ : state) {
        const auto reply = QueuedReadRequest::toRead(64, changed);
        palSensorQueueTransfer(*sensor, TransferQueue::Reply, reply);
        palSensorQueueTransfer(*sensor, TransferQueue::Request, QueuedReadRequest::toWrite({1}, changed));
        while (!reply->finished()) changed->wait(kForever);
    }
}
BENCHMARK(commandRoundTrip)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace ksr
