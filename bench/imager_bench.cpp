// The imager must take lines far faster than a sensor sends them (5,000 a second), without allocating, and have the
// image ready a few milliseconds after the last one.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>

#include "sim/fingers/finger.h"
#include "tests/support/swipe_rig.h"

namespace {
std::atomic<int64_t> allocations;
}

[[gnu::noinline]] void* operator new(size_t size) {
    ++allocations;
    if (void* memory = std::malloc(size)) return memory;
    throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* memory) noexcept { std::free(memory); }
[[gnu::noinline]] void operator delete(void* memory, size_t) noexcept { std::free(memory); }

namespace ksr {
namespace {

constexpr int64_t kSorvixFlexId = 58;
constexpr int64_t kPelmoFlexId = 128;  // whose lines have 4 bits a pixel

// The arguments are the flex id, the speed in percent of nominal, and the rows of skin.
struct Swipe {
    explicit Swipe(const benchmark::State& state)
        : rig(static_cast<uint32_t>(state.range(0)), state.range(0) == kPelmoFlexId ? 4 : 8),
          stream(rig.sensor.swipe(sim::Finger(7).impression(1, 256, static_cast<int>(state.range(2))),
                                  {.speeds = {static_cast<float>(state.range(1)) / 100}})) {}

    test::SwipeRig rig;
    Bytes stream;
};

void imagerIntake(benchmark::State& state) {
    const Swipe swipe(state);
    std::unique_ptr<ReconstructionContext> context;
    int64_t allocated = 0;
    for (auto _ : state) {
        state.PauseTiming();
        context = *irContextCreate(swipe.rig.params());
        state.ResumeTiming();
        const int64_t before = allocations;
        palTolerate(context->addData(swipe.stream, true));
        allocated += allocations - before;
    }
    const auto lines = static_cast<double>(swipe.stream.size() / swipe.rig.sensor.lineSize());
    state.counters["lines"] = {lines, benchmark::Counter::kIsIterationInvariantRate};
    state.counters["allocations"] = static_cast<double>(allocated);
}

void imagerFinish(benchmark::State& state) {
    const Swipe swipe(state);
    std::unique_ptr<ReconstructionContext> context;
    for (auto _ : state) {
        state.PauseTiming();
        context = *irContextCreate(swipe.rig.params());
        palTolerate(context->addData(swipe.stream, true));
        state.ResumeTiming();
        context->process();
        benchmark::DoNotOptimize(context->getImage());
    }
}

void swipes(benchmark::internal::Benchmark* benchmark) {
    benchmark->Args({kSorvixFlexId, 100, 384})->Args({kPelmoFlexId, 100, 384})->Args({kSorvixFlexId, 20, 500});
    benchmark->Unit(benchmark::kMillisecond);
}

BENCHMARK(imagerIntake)->Apply(swipes);
BENCHMARK(imagerFinish)->Apply(swipes);

}  // namespace
}  // namespace ksr
