// Error rates. A false match accepts another finger (FMR); a false non-match rejects the right one (FNMR).
#pragma once

#include "bench/accuracy/protocols.h"

namespace ksr::accuracy {

struct Errors {
    double falseMatchRate() const { return impostors == 0 ? 0 : 1.0 * falseMatches / impostors; }
    double falseNonMatchRate() const { return genuine == 0 ? 0 : 1.0 * falseNonMatches / genuine; }

    int genuine = 0;
    int impostors = 0;
    int falseMatches = 0;
    int falseNonMatches = 0;
    int notEnrolled = 0;  // those of the false non-matches that had no template
};

// Of the engine's own decisions.
Errors errorsOf(const Trials& trials);

// Of the scores, at the best threshold for each.
double equalErrorRate(const Trials& trials);
double falseNonMatchRateAt(const Trials& trials, double falseMatchRate);

}  // namespace ksr::accuracy
