// Feature extraction: the stages from a grey picture at 500 dpi to a feature record, in their order.
#pragma once

#include <functional>

#include "mss/matchers/ksrm1/features.h"
#include "mss/matchers/ksrm1/parameters.h"

namespace ksr::m1 {

// Is shown the picture after each stage, for whoever must debug one.
using StageObserver = std::function<void(std::string_view stage, const Image& picture)>;

struct PipelineResult {
    M1FeatureRecord features;
    Image ridges;         // binary, and white beside the finger
    int uncertainty = 0;  // the mean over the finger
};

// The picture has 16 to 2048 columns and rows.
PipelineResult m1ExtractionPipeline(const Image& input, const ExtractionParameters& parameters,
                                    const StageObserver& observer);

}  // namespace ksr::m1
