// How a finger travels over a swipe sensor.
#pragma once

#include <cstdint>
#include <vector>

namespace ksr::sim {

// Which of the sensor's two rows a spot of skin meets first. One is the other with the sensor turned half round.
enum class SwipeDirection { kMainRowFirst = 0, kAuxiliaryRowFirst = 1 };

// The finger is pulled, so the sensor sees the bottom of the picture first and the tip last.
struct Motion {
    struct Stop {
        int afterRows;  // rows travelled before it
        int lines;
    };

    // Rows of 50 um a line, at evenly spaced points of the way. 1 is nominal; 0.42 to 2.7 can be followed.
    std::vector<float> speeds = {1};
    SwipeDirection direction = SwipeDirection::kMainRowFirst;
    float drift = 0;               // columns that the sensor moves to the right over the picture, for each row
    std::vector<Stop> stops = {};  // in the order met
    int linesBefore = 20;          // of bare sensor, before the finger lands
    int linesAfter = 40;           // and after it has left; the library needs 1,400 to notice that by itself
    uint32_t noiseSeed = 1;
};

// The rows travelled at each line, until `rows` are behind.
std::vector<float> trackOf(const Motion& motion, int rows);

}  // namespace ksr::sim
