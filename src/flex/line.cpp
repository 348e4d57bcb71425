#include "flex/line.h"

#include <cstdlib>
#include <numeric>

namespace ksr {

uint32_t meanAbsoluteDeviation(ByteView samples) {
    if (samples.empty()) return 0;
    const int count = static_cast<int>(samples.size());
    const int mean = std::accumulate(samples.begin(), samples.end(), 0) / count;
    int deviation = 0;
    for (const int sample : samples) deviation += std::abs(sample - mean);
    return (deviation + count / 2) / count;
}

}  // namespace ksr
