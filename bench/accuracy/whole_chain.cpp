/*
 * Makes narrower versions of a set, by a simulated swipe of each print or by a plain cut. Both
 * work on their own copy and keep the finger and impression numbers, so the results can be
 * measured like the set they came from. The name grows by what was done, which tells the forms
 * apart in the report.
 */
#include "bench/accuracy/whole_chain.h"

#include <random>

#include "bench/station.h"
#include "client/capture.h"
#include "tests/support/swipe_rig.h"

namespace ksr::accuracy {
namespace {

constexpr int kSensorColumns = 200;

// From 0.6 to 1.6 times the nominal speed, at five points of the way.
sim::Motion everydayMotion(std::minstd_rand& random) {
    sim::Motion motion{.speeds = std::vector<float>(5), .noiseSeed = static_cast<uint32_t>(random())};
    // The remainder runs from 0 to 100, so the speed runs from 0.60 to 1.60.
    for (float& speed : motion.speeds) speed = static_cast<float>(60 + random() % 101) / 100;
    return motion;
}

}  // namespace

PrintSet swiped(PrintSet set) {
    const bench::Station station("sorvix-430");
    // Every swipe counts, however poor: nobody is there to try again.
    bench::require(::ksrSetParam(station.client, KSR_PARAM_KEEP_DISCARDED, 1));
    // One generator with its default seed serves the whole set, so the motions differ between
    // prints but are drawn alike in every run.
    std::minstd_rand random;
    for (Print& print : set.prints) {
        station.device->queueSwipe({print.picture, everydayMotion(random)});
        const Result<ImagePtr> captured = ksrSensorGetFingerprint(*ksrSafeGetSensor(station.sensor));
        bench::require(captured.status());
        print.picture = test::pictureOf(**captured);
        // The rebuilt image states its resolution, which replaces the one that came with the
        // print.
        print.resolution = (*captured)->horizontalResolution;
    }
    set.name += ", swiped";
    return set;
}

PrintSet cutToSensorWidth(PrintSet set) {
    for (Print& print : set.prints) {
        print.picture = sim::centreWindow(print.picture, kSensorColumns, print.picture.height);
    }
    set.name += ", cut to " + std::to_string(kSensorColumns) + " columns";
    return set;
}

}  // namespace ksr::accuracy
