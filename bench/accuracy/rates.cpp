/*
 * Counts errors, either from the engine's own decisions or from its scores. For scores, the
 * decisions are replaced at one threshold after another, the errors are counted anew for each, and
 * the rates are picked from the resulting curve.
 */
#include "bench/accuracy/rates.h"

#include <set>

namespace ksr::accuracy {
namespace {

// The errors at each threshold that makes a difference.
std::vector<Errors> tradeOffs(Trials trials) {
    std::set<uint32_t> thresholds;
    // Between two neighbouring scores no decision changes, so the scores themselves are thresholds
    // enough. At the highest one nothing matches, so the curve includes a point without false
    // matches.
    for (const Trial& trial : trials) thresholds.insert(trial.score);
    std::vector<Errors> curve;
    for (const uint32_t threshold : thresholds) {
        for (Trial& trial : trials) trial.matched = trial.score > threshold;
        curve.push_back(errorsOf(trials));
    }
    return curve;
}

}  // namespace

Errors errorsOf(const Trials& trials) {
    Errors errors;
    for (const Trial& trial : trials) {
        ++(trial.genuine ? errors.genuine : errors.impostors);
        errors.falseMatches += !trial.genuine && trial.matched;
        errors.falseNonMatches += trial.genuine && !trial.matched;
        errors.notEnrolled += trial.genuine && !trial.enrolled;
    }
    return errors;
}

double equalErrorRate(const Trials& trials) {
    double best = 1;
    for (const Errors& errors : tradeOffs(trials)) {
        // Two thresholds with rates of 2% and 5%, and of 4% and 3%, count as 5% and 4%, so the
        // result is 4%. Without trials it stays 1.
        best = std::min(best, std::max(errors.falseMatchRate(), errors.falseNonMatchRate()));
    }
    return best;
}

double falseNonMatchRateAt(const Trials& trials, double falseMatchRate) {
    double best = 1;
    for (const Errors& errors : tradeOffs(trials)) {
        // With 2880 impostor trials, a limit of 0.001 allows 2 false matches, since 3 would be
        // 0.00104.
        if (errors.falseMatchRate() <= falseMatchRate) best = std::min(best, errors.falseNonMatchRate());
    }
    return best;
}

}  // namespace ksr::accuracy
