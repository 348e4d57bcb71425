// Merging three templates of one finger.
#include <set>

#include "mss/matchers/ksrm1/engine.h"
#include "mss/matchers/ksrm1/template_codec.h"

namespace ksr::m1 {
namespace {

constexpr int kViews = 3;
constexpr int kAbsent = -1;

// What is known about view b as seen from view a, for every ordered pair.
struct Relation {
    std::vector<Minutia> aligned;    // b's minutiae in a's coordinates
    std::set<MinutiaMatch> matches;  // found in either direction
};
using Relations = std::array<std::array<Relation, kViews>, kViews>;

// One minutia of the finger: its index in each view.
using Group = std::array<int, kViews>;

std::optional<Relations> relate(const std::array<M1FeatureRecord, kViews>& views, M1EngineState& state) {
    // A copy, so that the merge threshold does not stay behind in the shared state.
    MatchingParameters parameters = state.parameters;
    parameters.threshold = parameters.mergeThreshold;

    Relations relations;
    for (int a = 0; a < kViews; ++a) {
        relations[a][a].aligned = views[a].minutiae;
        for (int b = 0; b < kViews; ++b) {
            if (a == b) continue;
            // Each ordered pair must reach the threshold, six comparisons in all. The alignment
            // and the matches are read from state.context, so they must be copied out before the
            // next comparison.
            if (m1Score(views[a], views[b], parameters, state.context).score < parameters.threshold)
                return std::nullopt;
            relations[a][b].aligned = state.context.second.minutiae;
            for (const auto& [inA, inB] : matchedMinutiae(state.context)) {
                // Stored under both orders, so either view can look the match up. The set drops
                // those that the opposite comparison finds again.
                relations[a][b].matches.emplace(inA, inB);
                relations[b][a].matches.emplace(inB, inA);
            }
        }
    }
    return relations;
}

int bestConnected(const Relations& relations) {
    std::array<size_t, kViews> counts{};
    for (int view = 0; view < kViews; ++view) {
        for (const Relation& relation : relations[view]) counts[view] += relation.matches.size();
    }
    // On a tie the lowest view wins.
    return static_cast<int>(std::ranges::max_element(counts) - counts.begin());
}

// Puts two matched minutiae into one group, unless that would give a group two from the same view.
void join(std::vector<Group>& groups, int a, int b, MinutiaMatch match) {
    const auto withA = std::ranges::find(groups, match.first, [a](const Group& group) { return group[a]; });
    const auto withB = std::ranges::find(groups, match.second, [b](const Group& group) { return group[b]; });
    // Both are placed already, in one group or in two. Two separate groups are left as they are,
    // not merged.
    if (withA != groups.end() && withB != groups.end()) return;

    Group fresh{kAbsent, kAbsent, kAbsent};
    Group& group = withA != groups.end() ? *withA : withB != groups.end() ? *withB : groups.emplace_back(fresh);
    // A filled slot is kept. If the group holds minutia 4 of view a and 7 of view b, a match of 4
    // with 9 changes nothing, and 9 stays free for another match.
    if (group[a] == kAbsent) group[a] = match.first;
    if (group[b] == kAbsent) group[b] = match.second;
}

// Works in the base view's coordinates, where the aligned lists can be averaged directly. A group
// starts from a match and so holds at least two views, which keeps the count above 0.
Minutia average(const Group& group, const std::array<Relation, kViews>& fromBase) {
    Point places;
    int qualities = 0;
    bool rated = true;
    std::vector<int> directions;
    for (int view = 0; view < kViews; ++view) {
        if (group[view] == kAbsent) continue;
        const Minutia& minutia = fromBase[view].aligned[group[view]];
        places = places + minutia.at;
        qualities += minutia.quality;
        // One unrated minutia leaves the average unrated. The 255 is a marker, not a measure:
        // averaged with 10 it would pass for a quality of 132.
        rated = rated && minutia.quality != kNoQuality;
        directions.push_back(minutia.direction);
    }
    const auto count = static_cast<int>(directions.size());
    return {{places.x / count, places.y / count}, m1MeanDirection(directions), rated ? qualities / count : kNoQuality};
}

}  // namespace

Generalization m1Generalize(const std::array<ByteView, kViews>& templates, M1EngineState& state) {
    // Checked before any other work, because relate() goes on to use the context in this state.
    if (state.searchProbe) return {Status::Busy};
    std::array<M1FeatureRecord, kViews> views;
    for (int view = 0; view < kViews; ++view) {
        std::optional<M1FeatureRecord> features = m1ReadTemplate(templates[view]);
        if (!features) return {Status::MalformedTemplate};
        views[view] = std::move(*features);
    }
    const std::optional<Relations> relations = relate(views, state);
    if (!relations) return {Status::NoMatch};

    const int base = bestConnected(*relations);
    const int next = (base + 1) % kViews;
    const int last = (base + 2) % kViews;
    std::vector<Group> groups;
    // Matches with the base come first and shape the groups. The last pair then fills empty slots
    // or adds minutiae that the base lacks. With base 2 the pairs are 2 and 0, 2 and 1, 0 and 1.
    for (const auto& [a, b] : {std::pair{base, next}, {base, last}, {next, last}}) {
        for (const MinutiaMatch& match : (*relations)[a][b].matches) join(groups, a, b, match);
    }

    // The quality, singular points and map stay those of the base view. Only the minutiae are
    // replaced, and one that matched in no other view belongs to no group and drops out.
    M1FeatureRecord merged = views[base];
    merged.minutiae.clear();
    for (const Group& group : groups) merged.minutiae.push_back(average(group, (*relations)[base]));
    // A comparison takes a limited number of pairs in list order, so the list keeps the row order of an extraction.
    std::ranges::stable_sort(merged.minutiae, {}, [](const Minutia& minutia) { return minutia.at.y; });
    return {Status::Ok, base, m1WriteTemplate(merged, state.parameters)};
}

}  // namespace ksr::m1
