// Engine M1: minutiae from a thinned ridge picture, compared by the pairs that they form (docs/engine-m1.md).
//
// The engine has no locks. A state belongs to one thread at a time; extraction only reads it.
#pragma once

#include "mss/matchers/ksrm1/extract/pipeline.h"
#include "mss/matchers/ksrm1/match/score.h"
#include "pal/bytes.h"

namespace ksr::m1 {

struct M1EngineState {
    Parameters parameters;
    M1MatchContext context;
    std::optional<M1FeatureRecord> searchProbe;  // while a search is open
};

// The one state that all users of the engine share lives from the first m1Init to the last m1Cleanup.
int m1Init();                    // the number of users before
int m1Cleanup();                 // the number of users after, or NotStarted
M1EngineState& m1GlobalState();  // only between those two

Status m1SetParam(int id, int value, M1EngineState& state);

inline constexpr int kResolution = 500;  // dots per inch, at which the engine works

struct Extraction {
    Status status = Status::Ok;      // or BadResolution, BadSize, PoorImage
    Bytes bytes;                     // the template, also of a poor image
    std::optional<int> uncertainty;  // when the parameters ask for it; the image is then never called poor
};

// Makes a template from width x height greys, and replaces them with the binary ridge picture.
Extraction m1Extract(int width, int height, ByteSpan pixels, int resolution, const Parameters& parameters,
                     const StageObserver& observer = {});

struct Comparison {
    Status status = Status::NoMatch;  // Ok only for a match; else also MalformedTemplate or Busy
    int score = 0;                    // 0 as soon as it is clear that the threshold is out of reach
    Alignment alignment;              // of the second template onto the first
};

// The order matters a little: scores are not symmetric.
Comparison m1Match(ByteView first, ByteView second, M1EngineState& state);

// One probe against many templates, read once. Until the end, m1Match and m1SetParam answer Busy.
Status m1SearchBegin(ByteView probe, M1EngineState& state);
Comparison m1SearchNext(ByteView candidate, M1EngineState& state);
void m1SearchEnd(M1EngineState& state);

struct Generalization {
    Status status = Status::NoMatch;  // NoMatch when the templates do not agree
    int baseIndex = 0;
    Bytes bytes;
};

// Merges three templates of one finger into one that holds the minutiae found in at least two of them.
Generalization m1Generalize(const std::array<ByteView, 3>& templates, M1EngineState& state);

}  // namespace ksr::m1
