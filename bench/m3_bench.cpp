// Engine M3 on synthetic fingers of 256 x 384 pixels.
#include <benchmark/benchmark.h>

#include "mss/m3_image.h"
#include "mss/m3_settings.h"
#include "sim/fingers/finger.h"

namespace ksr::m3 {
namespace {

const EngineContext& context() {
    static const EngineContext made = m3ContextFromSettings();
    return made;
}

Bytes imageRecord(uint32_t finger, uint32_t touch) {
    const sim::Picture picture = sim::Finger(finger).impression(touch);
    return *m3AdapterBuildFingerImageRecord(**ksrImageObjectCreate(picture.pixels, picture.height, picture.width, 0));
}

FeatureSet features(uint32_t finger, uint32_t touch) {
    return *m3ExtractFeatures(context(), imageRecord(finger, touch), Format::kAnsiImage, kForEverything);
}

void m3Extraction(benchmark::State& state, uint32_t flags) {
    const Bytes record = imageRecord(1, 1);
    for (auto _ : state) {
        benchmark::DoNotOptimize(m3ExtractFeatures(context(), record, Format::kAnsiImage, kForEverything, flags));
    }
}
BENCHMARK_CAPTURE(m3Extraction, plain, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(m3Extraction, frequency_enhanced, kFrequencyEnhancement)->Unit(benchmark::kMillisecond);

// Over many probes, so that the processor cannot learn the branches of one.
void m3ComparisonOfOneView(benchmark::State& state, bool genuine) {
    Template stored;
    stored.views.append(features(1, 1).view);
    std::vector<FeatureSet> probes;
    for (uint32_t seed = 2; seed < 26; ++seed) probes.push_back(features(genuine ? 1 : seed, seed));

    size_t next = 0;
    for (auto _ : state) benchmark::DoNotOptimize(m3Compare(context(), probes[next++ % probes.size()], stored));
    state.counters["minutiae"] = static_cast<double>(stored.views.front().minutiae.size());
}
BENCHMARK_CAPTURE(m3ComparisonOfOneView, genuine, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(m3ComparisonOfOneView, impostor, false)->Unit(benchmark::kMicrosecond);

void m3TemplateImport(benchmark::State& state) {
    Template stored;
    for (uint32_t touch = 1; !stored.views.full(); ++touch) stored.views.append(features(1, touch).view);
    const Bytes record = *m3ExportToBytes(context(), stored, Format::kCompactTemplate);
    for (auto _ : state) benchmark::DoNotOptimize(m3Import(context(), record, Format::kCompactTemplate, kForMatching));
    state.counters["bytes"] = static_cast<double>(record.size());
}
BENCHMARK(m3TemplateImport)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace ksr::m3
