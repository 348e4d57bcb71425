// Measures how often each engine is wrong.
#include <cstdio>
#include <thread>

#include "bench/accuracy/os/private_files.h"
#include "bench/accuracy/picture.h"
#include "bench/accuracy/rates.h"
#include "bench/accuracy/stages.h"
#include "bench/accuracy/whole_chain.h"
#include "ksr/ksr.h"

namespace ksr::accuracy {
namespace {

constexpr const char* kUsage =
    "usage: accuracy [--jobs N] [FOLDER...]       error rates; on synthetic fingers without a folder\n"
    "       accuracy --stages PICTURE.pgm FOLDER  a picture of each stage of extraction\n"
    "       accuracy --swipe-picture FILE.png     a synthetic finger beside the image rebuilt from its swipe";

// Level 1 is entry 0 here. In measure the scoring accuracy is put in front, so there the level
// itself is the index.
constexpr int32_t kAccuracyOfLevel[] = {10000, 100000, 1000000};
// The same value as level 2, which is why the line for use in practice carries that label.
constexpr int32_t kDefaultAccuracy = 100000;
constexpr double kStrictFalseMatchRate = 0.001;

constexpr Engine kEngines[] = {
    {"M1", KSR_MATCHER_M1, 810000000},  // it gives 0 for a score below its threshold, so that must be the lowest
    {"M3", KSR_MATCHER_M3, kDefaultAccuracy},
};

void printDecisions(const std::string& label, const Trials& trials) {
    const Errors errors = errorsOf(trials);
    std::printf(
        "  %-20s false matches %3d/%-4d (%5.2f%%)   false non-matches %3d/%-3d (%5.1f%%), %d of them not enrolled\n",
        label.c_str(), errors.falseMatches, errors.impostors, 100 * errors.falseMatchRate(), errors.falseNonMatches,
        errors.genuine, 100 * errors.falseNonMatchRate(), errors.notEnrolled);
}

void measure(const PrintSet& set, const Engine& engine, unsigned jobs) {
    // Index 0 serves the rates that are computed from scores, and indices 1 to 3 serve the
    // engine's own decisions at the three levels. All of them go through one run, so that a worker
    // can use its extracted probes again for the next accuracy.
    std::vector<int32_t> accuracies{engine.scoringAccuracy};
    accuracies.insert(accuracies.end(), std::begin(kAccuracyOfLevel), std::end(kAccuracyOfLevel));
    const std::vector<Trials> pairs = runProtocol(Protocol::AllPairs, set, engine, accuracies, jobs);
    const std::vector<Trials> inUse = runProtocol(Protocol::AsInUse, set, engine, {&kDefaultAccuracy, 1}, jobs);

    std::printf("%s on %s: EER %.1f%%, FNMR %.1f%% at FMR 0.1%%\n", engine.name, set.name.c_str(),
                100 * equalErrorRate(pairs[0]), 100 * falseNonMatchRateAt(pairs[0], kStrictFalseMatchRate));
    // Starts at 1 because entry 0 is the scoring accuracy and not a level.
    for (size_t level = 1; level < pairs.size(); ++level)
        printDecisions("all pairs, level " + std::to_string(level), pairs[level]);
    printDecisions("as in use, level 2", inUse[0]);
    // Output to a file or pipe is buffered, so this shows the results of a long run as they come.
    // It also leaves nothing in the buffer for the next forked workers to inherit.
    std::fflush(stdout);
}

void run(std::span<const std::string> arguments) {
    // The number of arguments is part of the test. With one missing, the option falls through to
    // the loop over folders, which answers a leading dash with the usage text.
    if (arguments.size() == 3 && arguments[0] == "--stages") {
        const std::optional<sim::Picture> picture = sim::readPgm(arguments[1]);
        if (!picture) throw std::runtime_error("cannot read " + arguments[1]);
        // Must come before the writers, since they create the folder and the files.
        makeNewFilesPrivate();
        writeM1Stages(*picture, arguments[2]);
        writeM3Stages(*picture, arguments[2]);
        std::printf("The stages are in %s, as m1-*.pgm and m3-*.pgm, and only you can read them.\n",
                    arguments[2].c_str());
        return;
    }

    if (arguments.size() == 2 && arguments[0] == "--swipe-picture") return writeSwipePicture(arguments[1]);

    // This may be 0 where the number of processors is unknown, and atoi gives 0 for text that is
    // no number. The max at the call to measure turns both into one job, and negative numbers too.
    int jobs = static_cast<int>(std::thread::hardware_concurrency());
    if (arguments.size() >= 2 && arguments[0] == "--jobs") {
        jobs = std::atoi(arguments[1].c_str());
        arguments = arguments.subspan(2);
    }
    std::vector<PrintSet> sets;
    // The folders are all loaded before anything is measured, so a wrong name stops the run at
    // once and not after hours of work on the sets before it.
    for (const std::string& folder : arguments) {
        if (folder.starts_with("-")) throw std::runtime_error(kUsage);
        std::ranges::move(loadSets(folder), std::back_inserter(sets));
    }
    if (sets.empty()) sets.push_back(syntheticSet());

    for (const PrintSet& set : sets) {
        // The list builds all three forms before the first is measured. That order matters,
        // because swiped runs the library in this process, and the library must be down again when
        // measure forks its workers.
        for (const PrintSet& form : {set, cutToSensorWidth(set), swiped(set)}) {
            for (const Engine& engine : kEngines) measure(form, engine, std::max(jobs, 1));
        }
    }
}

}  // namespace
}  // namespace ksr::accuracy

int main(int count, char** arguments) {
    try {
        // The temporary vector lives until run returns, which keeps the span over it valid.
        ksr::accuracy::run(std::vector<std::string>(arguments + 1, arguments + count));
        return EXIT_SUCCESS;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return EXIT_FAILURE;
    }
}
