/*
 * Adds up the speed line by line to get the distance travelled at each line, repeating a distance
 * while the finger rests. An empty list of speeds throws on the first step.
 */
#include "sim/swipe/motion.h"

#include <algorithm>

namespace ksr::sim {
namespace {

constexpr float kSlowest = 0.01F;  // so that every swipe ends

float speedAt(const std::vector<float>& speeds, float share) {
    // Speeds {1, 2, 4} at share 0.75 give place 1.5, halfway from 2 to 4, so 3.
    const float place = share * static_cast<float>(speeds.size() - 1);
    const auto before = static_cast<size_t>(place);
    const float from = speeds.at(before);
    const float to = speeds[std::min(before + 1, speeds.size() - 1)];
    return std::max(kSlowest, from + (to - from) * (place - static_cast<float>(before)));
}

}  // namespace

std::vector<float> trackOf(const Motion& motion, int rows) {
    const auto length = static_cast<float>(rows);
    std::vector<float> track;
    auto stop = motion.stops.begin();
    for (float travelled = 0; travelled < length; travelled += speedAt(motion.speeds, travelled / length)) {
        track.push_back(travelled);
        // Stops are taken strictly in list order, several at one place if need be.
        for (; stop != motion.stops.end() && travelled >= static_cast<float>(stop->afterRows); ++stop) {
            track.insert(track.end(), static_cast<size_t>(stop->lines), travelled);
        }
    }
    return track;
}

}  // namespace ksr::sim
