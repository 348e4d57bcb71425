// Engine M1 on one core, on pictures of 256 x 384, set up as a matcher at the default accuracy sets it up.
#include <benchmark/benchmark.h>

#include "mss/m1_adapter.h"
#include "mss/matchers/ksrm1/engine.h"
#include "sim/fingers/finger.h"

namespace ksr::m1 {
namespace {

constexpr uint32_t kFingers = 16;
constexpr uint32_t kDefaultAccuracy = 100000;  // KSR_PARAM_ACCURACY's

Bytes extract(sim::Picture picture) {
    return m1Extract(picture.width, picture.height, picture.pixels, kResolution, {}).bytes;
}

void m1Extraction(benchmark::State& state) {
    std::vector<sim::Picture> pictures;
    for (uint32_t seed = 0; seed < kFingers; ++seed) pictures.push_back(sim::Finger(seed).impression(seed));
    size_t next = 0;
    for (auto _ : state) benchmark::DoNotOptimize(extract(pictures[next++ % kFingers]));
}
BENCHMARK(m1Extraction)->Unit(benchmark::kMillisecond);

// Many different pairs, or the processor would learn the branches of one by heart.
void m1Comparison(benchmark::State& state, bool genuine) {
    std::vector<Bytes> probes;
    std::vector<Bytes> enrolled;
    for (uint32_t seed = 0; seed < kFingers; ++seed) {
        probes.push_back(extract(sim::Finger(seed).impression(1)));
        enrolled.push_back(extract(sim::Finger(genuine ? seed : seed + kFingers).impression(2)));
    }
    M1EngineState engine;
    m1SetParam(kPairTableModeId, kSmallPairTables, engine);
    m1SetParam(kThresholdId, m1ThresholdFor(kDefaultAccuracy), engine);

    size_t next = 0;
    for (auto _ : state) {
        const size_t other = genuine ? next : next / kFingers;
        benchmark::DoNotOptimize(m1Match(probes[next++ % kFingers], enrolled[other % kFingers], engine));
    }
}
BENCHMARK_CAPTURE(m1Comparison, impostor, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(m1Comparison, genuine, true)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace ksr::m1
