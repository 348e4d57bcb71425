// How long a person waits for the verdict: from the sensor's last line to the progress callback, in a full database.
#include <benchmark/benchmark.h>

#include "bench/station.h"
#include "client/capture.h"
#include "ksr/workflows/iteration_policy.h"
#include "mss/matcher.h"
#include "pal/file.h"
#include "pal/settings.h"
#include "sim/fingers/finger.h"

namespace ksr::bench {
namespace {

constexpr uint8_t kUsers = 199;
constexpr uint32_t kOtherFingers = 22;  // the users before the last share them
constexpr uint32_t kOwnFinger = 100;

KsrHandle templateOf(const Station& station, uint32_t engine, const sim::Finger& finger) {
    const SensorPtr sensor = ksrSafeGetSensor(station.sensor);
    const MatcherPtr matcher = *mssOpen(sensor->client, engine);
    Enrolment enrolment;
    for (uint32_t swipe = 1; enrolment.statusWord != KSR_STATUS_TEMPLATE_COMPLETE; ++swipe) {
        station.device->queueSwipe({finger.impression(swipe)});
        require(mssAddImageToTemplate(matcher, *ksrSensorGetFingerprint(*sensor), enrolment));
    }
    require(mssClose(matcher));
    return *ksrSafeAddObject(enrolment.record);
}

KsrHandle fullStorage(const Station& station, uint32_t engine, const sim::Finger& lastUser) {
    KsrHandle database = 0;
    KsrHandle storage = 0;
    palFileRemove("workflows.db");
    require(::ksrDatabaseOpenA(station.client, "file://workflows.db", &database));
    require(::ksrDatabaseCreateAppStorage(database, "bench", 0, &storage));
    std::vector<KsrHandle> others;
    for (uint32_t seed = 0; seed < kOtherFingers; ++seed)
        others.push_back(templateOf(station, engine, sim::Finger(seed)));
    for (uint8_t user = 1; user <= kUsers; ++user) {
        const KsrBuffer id{1, &user};
        const KsrHandle made = user == kUsers ? templateOf(station, engine, lastUser) : others[user % kOtherFingers];
        require(::ksrExEnrollTemplate(station.sensor, storage, &id, 0, nullptr, made));
    }
    return storage;
}

void KSR_CALL noteTime(PalStatus, void* context, const KsrEvent*) {
    *static_cast<Instant*>(context) = std::chrono::steady_clock::now();
}

// The worst case: the user is the last to be tried.
void lastLineToVerdict(benchmark::State& state, uint32_t engine, bool identify) {
    const Station station("sorvix-430");
    const sim::Finger finger(kOwnFinger);
    const KsrHandle storage = fullStorage(station, engine, finger);
    uint8_t user = kUsers;
    const KsrBuffer id{1, &user};

    for (auto _ : state) {
        palRegDeleteValue(kSensorKey, "IterationPolicy");
        station.device->queueSwipe({.picture = finger.press({}), .realTime = true});
        Instant verdict;
        require(identify ? ::ksrExIdentifyUser(station.sensor, engine, storage, 0, noteTime, &verdict)
                         : ::ksrExVerifyUser(station.sensor, engine, storage, &id, 0, noteTime, &verdict));
        if (ksrExPolicyLoad(kUsers).front() != kUsers - 1) state.SkipWithError("another user matched");
        state.SetIterationTime(station.device->secondsFromLastLine(verdict));
    }
}

void tenSwipes(benchmark::internal::Benchmark* run) {
    run->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
}

BENCHMARK_CAPTURE(lastLineToVerdict, verifyM1, KSR_MATCHER_M1, false)->Apply(tenSwipes);
BENCHMARK_CAPTURE(lastLineToVerdict, verifyM3, KSR_MATCHER_M3, false)->Apply(tenSwipes);
BENCHMARK_CAPTURE(lastLineToVerdict, identifyM1, KSR_MATCHER_M1, true)->Apply(tenSwipes);
BENCHMARK_CAPTURE(lastLineToVerdict, identifyM3, KSR_MATCHER_M3, true)->Apply(tenSwipes);

}  // namespace
}  // namespace ksr::bench
