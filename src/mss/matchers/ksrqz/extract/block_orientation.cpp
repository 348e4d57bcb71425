/*
 * Turns the second derivatives of the image into one direction per block. For each pixel row,
 * loadWindow gathers seven image rows, applyKernel runs the three kernels over them, and
 * addVotesOfRow adds each pixel's vote to the running sum of its block column.
 * estimateBlockOrientation drives this from top to bottom, writes a column's sum to the field when
 * its block closes, and clears it for the next. The sums carry over from one pixel row to the
 * next, so the rows must be visited in order.
 */
#include "mss/matchers/ksrqz/extract/block_orientation.h"

#include <array>
#include <limits>

namespace ksr::m3 {
namespace {

constexpr int kHessianReach = 3;
constexpr int kTaps = 2 * kHessianReach + 1;
constexpr int32_t kWeakestStructure = 50000;

using Kernel = std::array<std::array<int16_t, kTaps>, kTaps>;

// clang-format off
constexpr Kernel kIyy = {{{ 0,  0,  1,   2,  1,  0,  0},
                          { 0,  2,  4,   4,  4,  2,  0},
                          { 1,  0, -1,   0, -1,  0,  1},
                          {-2, -4, -8, -12, -8, -4, -2},
                          { 1,  0, -1,   0, -1,  0,  1},
                          { 0,  2,  4,   4,  4,  2,  0},
                          { 0,  0,  1,   2,  1,  0,  0}}};

// The weights of each kernel sum to 0, so an even area gives no response. In kIyy the positive and
// the negative weights come to 44 each.
constexpr Kernel kIxy = {{{ 0,  0,  1, 0, -1,  0,  0},
                          { 0,  2,  2, 0, -2, -2,  0},
                          { 1,  2,  3, 0, -3, -2, -1},
                          { 0,  0,  0, 0,  0,  0,  0},
                          {-1, -2, -3, 0,  3,  2,  1},
                          { 0, -2, -2, 0,  2,  2,  0},
                          { 0,  0, -1, 0,  1,  0,  0}}};
// clang-format on

constexpr Kernel kIxx = [] {
    Kernel transposed{};
    for (int y = 0; y < kTaps; ++y) {
        for (int x = 0; x < kTaps; ++x) transposed[y][x] = kIyy[x][y];
    }
    return transposed;
}();

// The rows that the kernels see from one row, each with the ends of its neighbours in the stream as margins.
using Window = std::array<std::array<int16_t, kMostColumns + 2 * kHessianReach>, kTaps>;
using RowResponses = std::array<int16_t, kMostColumns>;

// Above the image its first row repeats, so that the edge is no ridge.
void loadWindow(const WorkingImage& image, int y, Window& window) {
    for (int tap = 0; tap < kTaps; ++tap) {
        const int start = std::max(y + tap - kHessianReach, 0) * image.width;
        for (int i = 0; i < kHessianReach; ++i) window[tap][i] = image.cells[std::max(start - kHessianReach + i, 0)];
        // Reads three pixels past the row, which are the start of the next one, so the image's
        // last row must not be loaded. estimateBlockOrientation stops a whole block row above the
        // end, which leaves room for this.
        std::ranges::copy(image.cells.subspan(start, image.width + kHessianReach), window[tap].begin() + kHessianReach);
    }
}

RowResponses applyKernel(const Kernel& kernel, const Window& window, int width) {
    RowResponses sums{};
    for (int dy = 0; dy < kTaps; ++dy) {
        for (int dx = 0; dx < kTaps; ++dx) {
            const int16_t weight = kernel[dy][dx];
            if (weight == 0) continue;
            // Partial sums may wrap at 16 bits without harm as long as the final sum fits. Because
            // of the margin, dx = 3 is pixel x itself.
            for (int x = 0; x < width; ++x) sums[x] = static_cast<int16_t>(sums[x] + weight * window[dy][x + dx]);
        }
    }
    return sums;
}

struct Votes {
    int64_t x = 0;
    int64_t y = 0;

    Point direction() const {
        static constexpr int64_t kLimit = std::numeric_limits<int32_t>::max();
        // A plain cast of a sum beyond 32 bits would wrap and could turn the vector round, so it
        // is clamped first.
        const auto narrow = [](int64_t sum) { return static_cast<int32_t>(std::clamp(sum, -kLimit, kLimit)); };
        return normaliseVector({narrow(x), narrow(y)}, kWeakestStructure);
    }
};

using BlockRowVotes = std::array<Votes, kMostColumns / kBlockSize>;

void addVotesOfRow(const WorkingImage& image, int y, BlockRowVotes& votes) {
    Window window;
    loadWindow(image, y, window);
    const RowResponses xx = applyKernel(kIxx, window, image.width);
    const RowResponses yy = applyKernel(kIyy, window, image.width);
    const RowResponses xy = applyKernel(kIxy, window, image.width);
    for (int x = 0; x < image.width; ++x) {
        const int32_t laplacian = xx[x] + yy[x];
        // Example: xx = 100, yy = 20 and xy = 30 vote (80 * 120, 60 * 120) = (9600, 7200). With
        // all three signs flipped the Laplacian flips too, and the vote is the same.
        votes[x / kBlockSize].x += (xx[x] - yy[x]) * laplacian;
        votes[x / kBlockSize].y += 2 * xy[x] * laplacian;
    }
}

}  // namespace

void estimateBlockOrientation(const WorkingImage& image, const OrientationField& field) {
    const int lastRow = field.x.height - 1;
    BlockRowVotes votes{};
    for (int row = 0; row < lastRow; ++row) {
        // The first block of a row is closed three pixel rows early, and the rest of its votes go to the block below.
        addVotesOfRow(image, row * kBlockSize, votes);
        field.set(0, row, row == 0 ? Point{} : votes[0].direction());
        votes[0] = {};

        for (int y = 1; y < kBlockSize; ++y) addVotesOfRow(image, row * kBlockSize + y, votes);
        for (int column = 1; column < field.x.width; ++column) {
            field.set(column, row, votes[column].direction());
            votes[column] = {};
        }
    }
    // Written out because the field lies in the working buffer, which may still hold other data
    // here.
    for (int column = 0; column < field.x.width; ++column) field.set(column, lastRow, {});
}

}  // namespace ksr::m3
