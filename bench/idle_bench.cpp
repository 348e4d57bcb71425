// What the library costs while it has an open sensor and nothing to do.

#include <benchmark/benchmark.h>

#include <ctime>
#include <thread>

#include "bench/station.h"

namespace ksr::bench {
namespace {

using namespace std::chrono_literals;

void idleWithAnOpenSensor(benchmark::State& state) {
    const Station station("sorvix-430");

    const std::clock_t before = std::clock();  // of every thread, the simulator's too
    for (auto _ : state) std::this_thread::sleep_for(1s);
    const double busySeconds = static_cast<double>(std::clock() - before) / CLOCKS_PER_SEC;
    state.counters["percent_of_a_core"] = 100 * busySeconds / static_cast<double>(state.iterations());
}
BENCHMARK(idleWithAnOpenSensor)->Iterations(3)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace ksr::bench
