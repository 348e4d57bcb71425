// The two ways of measuring an engine, both through the library's matcher service.
//
// All pairs: each picture is enrolled alone, by offering it again and again, and probed with every later one.
// As in use: each finger is enrolled from its impressions 1 to 4, and probed with the later impressions of every
// finger.
//
// An enrolment has a fresh matcher and at most eight offers. One that fails, like a probe that fails, scores 0.
#pragma once

#include "bench/accuracy/print_set.h"

namespace ksr::accuracy {

struct Engine {
    const char* name;
    uint32_t type;            // KsrMatcherType
    int32_t scoringAccuracy;  // a KSR_PARAM_ACCURACY at which it reports every score as it is
};

enum class Protocol { AllPairs, AsInUse };

struct Trial {
    bool genuine = false;
    bool enrolled = false;
    bool matched = false;
    uint32_t score = 0;
};

using Trials = std::vector<Trial>;

// The trials at each of the accuracies, which holds for the enrolments too. The library must not be running.
std::vector<Trials> runProtocol(Protocol protocol, const PrintSet& set, const Engine& engine,
                                std::span<const int32_t> accuracies, unsigned jobs);

}  // namespace ksr::accuracy
