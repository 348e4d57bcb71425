/*
 * Makes minutiae templates from grey images and scores them against each other. Extraction
 * rescales the picture to 500 dpi, runs the pipeline on the copy and writes the ridge picture back
 * over the caller's pixels. Matching decodes both templates and scores them in a state whose
 * parameters, context and open probe are shared by the calls on it. A search is m1SearchBegin,
 * then m1SearchNext for each candidate, then m1SearchEnd.
 */
#include "mss/matchers/ksrm1/engine.h"

#include <utility>

#include "mss/matchers/ksrm1/template_codec.h"

namespace ksr::m1 {
namespace {

constexpr int kLowestResolution = 50;
constexpr int kHighestResolution = 5000;
constexpr int kShortestSide = 16;
constexpr int kLongestSide = 2048;

int users = 0;
// Never destroyed at exit: a program may end while a comparison is running.
M1EngineState* globalState = nullptr;

// 64-bit, so that a huge side cannot overflow before the size check: 300 pixels at 1000 dpi give
// 150.
int64_t m1ScaleTo500(int side, int resolution) { return int64_t{side} * kResolution / resolution; }

// Each target pixel takes the source pixel at or before its place.
void m1Resample(const uint8_t* source, Point sourceSize, uint8_t* target, Point targetSize) {
    std::vector<int> columns(targetSize.x);
    for (int x = 0; x < targetSize.x; ++x) columns[x] = x * sourceSize.x / targetSize.x;
    for (int y = 0; y < targetSize.y; ++y) {
        // The division comes before the last multiplication, so the offset is a whole number of
        // rows.
        const uint8_t* const row = source + y * sourceSize.y / targetSize.y * sourceSize.x;
        for (const int column : columns) *target++ = row[column];
    }
}

Comparison compare(const M1FeatureRecord& first, ByteView secondBytes, M1EngineState& state) {
    const std::optional<M1FeatureRecord> second = m1ReadTemplate(secondBytes);
    if (!second) return {Status::MalformedTemplate};

    const MatchingParameters& parameters = state.parameters;
    // The first order alone gives the alignment. When its score lies from swapFrom to swapTo, both
    // included, the mean of both orders decides: 40 and 50 make 45.
    auto [score, alignment] = m1Score(first, *second, parameters, state.context);
    if (score >= parameters.swapFrom && score <= parameters.swapTo) {
        score = (score + m1Score(*second, first, parameters, state.context).score) / 2;
    }
    // A score equal to the threshold is no match.
    return {score > parameters.threshold ? Status::Ok : Status::NoMatch, score, alignment};
}

}  // namespace

int m1Init() {
    if (users == 0) globalState = new M1EngineState;
    return users++;
}

int m1Cleanup() {
    if (users == 0) return static_cast<int>(Status::NotStarted);
    // The exchange leaves null behind, and the next m1Init starts again with a fresh state.
    if (--users == 0) delete std::exchange(globalState, nullptr);
    return users;
}

M1EngineState& m1GlobalState() { return *globalState; }

Status m1SetParam(int id, int value, M1EngineState& state) {
    // The candidates of one search are thus all judged by the same parameters.
    return state.searchProbe ? Status::Busy : setParameter(id, value, state.parameters);
}

Extraction m1Extract(int width, int height, ByteSpan pixels, int resolution, const Parameters& parameters,
                     const StageObserver& observer) {
    if (resolution < kLowestResolution || resolution > kHighestResolution) return {Status::BadResolution};
    const int64_t columns = m1ScaleTo500(width, resolution);
    const int64_t rows = m1ScaleTo500(height, resolution);
    // These bounds also protect the next line: at 5000 dpi a side may have at most 20489 pixels,
    // so width * height fits an int.
    if (std::min(columns, rows) < kShortestSide || std::max(columns, rows) > kLongestSide) return {Status::BadSize};
    if (pixels.size() < static_cast<size_t>(width * height)) return {Status::BadSize};

    const Point size{static_cast<int>(columns), static_cast<int>(rows)};
    Image input(size.x, size.y);
    m1Resample(pixels.data(), {width, height}, input.row(0), size);
    const PipelineResult found = m1ExtractionPipeline(input, parameters, observer);
    // The source pixels may be overwritten now, as the pipeline worked on its own copy.
    m1Resample(found.ridges.row(0), size, pixels.data(), {width, height});

    Extraction extraction{.bytes = m1WriteTemplate(found.features, parameters)};
    if (parameters.reportUncertainty) {
        extraction.uncertainty = found.uncertainty;
    } else if (found.uncertainty >= parameters.poorUncertainty) {
        extraction.status = Status::PoorImage;
    }
    return extraction;
}

Comparison m1Match(ByteView first, ByteView second, M1EngineState& state) {
    if (state.searchProbe) return {Status::Busy};
    const std::optional<M1FeatureRecord> features = m1ReadTemplate(first);
    return features ? compare(*features, second, state) : Comparison{Status::MalformedTemplate};
}

Status m1SearchBegin(ByteView probe, M1EngineState& state) {
    if (state.searchProbe) return Status::Busy;
    // A malformed probe leaves this empty, so no search is open and none has to be ended.
    state.searchProbe = m1ReadTemplate(probe);
    return state.searchProbe ? Status::Ok : Status::MalformedTemplate;
}

Comparison m1SearchNext(ByteView candidate, M1EngineState& state) {
    return state.searchProbe ? compare(*state.searchProbe, candidate, state) : Comparison{Status::NotStarted};
}

void m1SearchEnd(M1EngineState& state) { state.searchProbe.reset(); }

}  // namespace ksr::m1
