// What the library costs while it has an open sensor and nothing to do.

#include <benchmark/benchmark.h>

#include <ctime>
#include <thread>

#include "ksr/ksr.h"
#include "sim/firmware/sensor.h"
#include "sim/host/host.h"

namespace {

using namespace std::chrono_literals;

void idleWithAnOpenSensor(benchmark::State& state) {
    ksr::sim::Host host;
    host.plug(std::make_shared<ksr::sim::Sensor>("sorvix-430"));
    KsrSystem* system = nullptr;
    KsrHandle client = 0;
    KsrHandle sensor = 0;
    ksrStartup(&system, 0, nullptr);
    ksrClientCreateSys(system, &client);
    for (int tries = 0; tries < 1000 && ksrSensorOpenA(client, host.path().c_str(), &sensor) != 0; ++tries) {
        std::this_thread::sleep_for(10ms);
    }
    if (sensor == 0) state.SkipWithError("the sensor did not open");

    const std::clock_t before = std::clock();  // of every thread, the simulator's too
    for (auto _ : state) std::this_thread::sleep_for(1s);
    const double busySeconds = static_cast<double>(std::clock() - before) / CLOCKS_PER_SEC;
    state.counters["percent_of_a_core"] = 100 * busySeconds / static_cast<double>(state.iterations());
    ksrShutdown(system);
}
BENCHMARK(idleWithAnOpenSensor)->Iterations(3)->Unit(benchmark::kSecond);

}  // namespace
