/*
 * Turns a set of prints into rounds, plays them in worker processes and gathers the trials by
 * accuracy. A round is one enrolment with its probes, and the protocol decides how prints are
 * dealt into rounds. Each worker starts the library for itself, plays its share of the rounds at
 * one accuracy after the other, and returns a log of bytes that the parent decodes. Rounds point
 * into the set, which must stay in place until the workers are done.
 */
#include "bench/accuracy/protocols.h"

#include <map>

#include "bench/accuracy/os/processes.h"
#include "bench/station.h"
#include "mss/matcher.h"

namespace ksr::accuracy {
namespace {

using bench::require;

constexpr size_t kMostOffers = 8;
constexpr int kLastEnrolledImpression = 4;

using Prints = std::vector<const Print*>;

// One enrolment and the probes against it.
struct Round {
    Prints offers;
    Prints probes;
};

std::vector<Round> allPairs(const PrintSet& set) {
    std::vector<Round> rounds;
    for (const Print& print : set.prints) {
        // The print joins the earlier rounds before it opens its own, so it is not compared with
        // itself and a pair occurs once. 80 prints give 80 * 79 / 2 = 3160 trials, and the last
        // round has no probes.
        for (Round& earlier : rounds) earlier.probes.push_back(&print);
        rounds.push_back({{&print}});
    }
    return rounds;
}

std::vector<Round> asInUse(const PrintSet& set) {
    std::map<int, Prints> offers;
    Prints probes;
    for (const Print& print : set.prints) {
        (print.impression <= kLastEnrolledImpression ? offers[print.finger] : probes).push_back(&print);
    }
    std::vector<Round> rounds;
    // All rounds get the same probes. A finger that has only later impressions opens no round, but
    // still serves as an impostor to the others.
    for (const auto& [finger, prints] : offers) rounds.push_back({prints, probes});
    return rounds;
}

ImagePtr imageOf(const Print& print) {
    ImagePtr image = *ksrImageObjectCreate(print.picture.pixels, print.picture.height, print.picture.width, 0);
    image->horizontalResolution = image->verticalResolution = print.resolution;
    return image;
}

// A running library with one matcher for the probes, each of which is extracted once.
class Bench {
public:
    explicit Bench(uint32_t type) : type_(type) {
        require(::ksrStartup(&system_, 0, nullptr));
        KsrHandle client = 0;
        require(::ksrClientCreateSys(system_, &client));
        client_ = ksrSafeGetClient(client);
        matcher_ = *mssOpen(client_, type_);
    }
    Bench(const Bench&) = delete;
    ~Bench() { ::ksrShutdown(system_); }

    void play(const Round& round, int32_t accuracy, ByteWriter& log) {
        // Set before the enrolment, so that the template and the matches are made at the same
        // accuracy.
        require(ksrClientSetParameter(*client_, KSR_PARAM_ACCURACY, accuracy));
        const TemplatePtr enrolled = enrol(round.offers);
        for (const Print* print : round.probes) {
            // A failed enrolment still logs a trial for each probe, with no match and score 0.
            // This keeps the failure in the rates and the log at the same length for every
            // accuracy.
            const MatchResultRecord result = enrolled ? probe(*print, enrolled) : MatchResultRecord{};
            // The reader in runProtocol takes these fields back in the same order and widths.
            log.u8(print->finger == round.offers.front()->finger)
                .u8(enrolled != nullptr)
                .u8(result.matched)
                .u32(result.score);
        }
    }

private:
    TemplatePtr enrol(const Prints& offers) const {
        const MatcherPtr matcher = *mssOpen(client_, type_);
        Enrolment enrolment;
        // A rejected offer counts towards the eight as well. Four offers are used as 0, 1, 2, 3
        // and then again from 0, and a single one is repeated.
        for (size_t offer = 0; offer < kMostOffers && enrolment.statusWord == KSR_STATUS_MORE_IMAGES_NEEDED; ++offer) {
            const PalStatus status = mssAddImageToTemplate(matcher, imageOf(*offers[offer % offers.size()]), enrolment);
            // These two say that the picture was poor, which is a result to be measured. Any other
            // failure throws and ends the worker.
            if (status != KSR_STATUS_IMAGE_REJECTED && status != KSR_STATUS_ENROLL_FAILED) require(status);
        }
        require(mssClose(matcher));
        return enrolment.statusWord == KSR_STATUS_TEMPLATE_COMPLETE ? enrolment.record : nullptr;
    }

    MatchResultRecord probe(const Print& print, const TemplatePtr& enrolled) {
        // A failed extraction is stored as null, so it is not tried again in later rounds. The key
        // is the address of the print, which holds because the set does not change.
        if (!probes_.contains(&print)) probes_[&print] = mssExtractProbe(matcher_, imageOf(print)).valueOr(nullptr);
        return mssIdentify(matcher_, probes_[&print], {enrolled}, SearchMode::BestMatch).valueOr({});
    }

    const uint32_t type_;
    KsrSystem* system_ = nullptr;
    ClientPtr client_;
    MatcherPtr matcher_;
    std::map<const Print*, ProbePtr> probes_;
};

}  // namespace

std::vector<Trials> runProtocol(Protocol protocol, const PrintSet& set, const Engine& engine,
                                std::span<const int32_t> accuracies, unsigned jobs) {
    const std::vector<Round> rounds = protocol == Protocol::AllPairs ? allPairs(set) : asInUse(set);
    const std::vector<Bytes> logs = inProcesses(jobs, [&](unsigned job) {
        Bench bench(engine.type);
        ByteWriter log;
        for (const int32_t accuracy : accuracies) {
            // Early rounds of all pairs have the most probes, so workers take turns and do not get
            // one block each. With 8 jobs, job 0 plays rounds 0, 8, 16 and so on. A job beyond the
            // last round returns an empty log.
            for (size_t round = job; round < rounds.size(); round += jobs) bench.play(rounds[round], accuracy, log);
        }
        return log.take();
    });

    // A log is one equal share for each accuracy.
    std::vector<Trials> trials(accuracies.size());
    for (const Bytes& log : logs) {
        for (ByteReader in(log); !in.atEnd();) {
            // With 2 accuracies and 3 trials of 7 bytes for each, a log has 42 bytes: position 14
            // gives 14 * 2 / 42 = 0, and position 21 gives 1. The position is taken before the
            // fields are read, and those are read in the order written here.
            Trials& share = trials[in.position() * accuracies.size() / log.size()];
            share.push_back(
                {.genuine = in.u8() != 0, .enrolled = in.u8() != 0, .matched = in.u8() != 0, .score = in.u32()});
        }
    }
    return trials;
}

}  // namespace ksr::accuracy
