/*
 * Turns greys into ridge and valley pixels by comparing each with a local mean, and measures how
 * dense the ridges are. The means of three windows are computed once in LocalMeans. A first
 * picture made from two of them can be measured by m1RidgeEdgeDensity, and m1BinariseByDensity
 * then uses that density to choose a window for each pixel.
 */
#include "mss/matchers/ksrm1/extract/binarisation.h"

#include <array>
#include <numeric>

#include "mss/matchers/ksrm1/extract/filters.h"
#include "mss/matchers/ksrm1/extract/window_sums.h"

namespace ksr::m1 {
namespace {

// A slanting edge is a staircase and touches more pixels than an upright one: the percentage that makes up for it.
constexpr auto kDiagonalWeights = [] {
    constexpr uint8_t kFirstOctant[] = {100, 100, 100, 99, 99, 99, 98, 97, 96, 95, 95, 93, 92, 91, 90, 89,
                                        88,  87,  86,  85, 84, 83, 82, 81, 80, 79, 79, 79, 78, 78, 78};
    std::array<uint8_t, UINT8_MAX + 1> weights{};
    weights.fill(100);
    for (int code = 0; code < kHalfTurn; ++code) {
        // Folds a code into the first octant, since the weights mirror around the diagonal and
        // repeat after a quarter turn. The table has 31 entries, so the folded code may not exceed
        // 30. Codes from kHalfTurn upwards keep 100, which changes nothing.
        weights[code] = kFirstOctant[std::min(code % kQuarterTurn, kQuarterTurn - code % kQuarterTurn)];
    }
    return weights;
}();

// A grey equal to the mean is white, so a flat area becomes valley.
uint8_t threshold(uint8_t grey, uint8_t mean) { return grey >= mean ? kWhite : kRidge; }

// 1 for each pixel of the finger that has both ridge and valley around it.
Image ridgeEdges(const Image& binary, const Image& mask) {
    // A sum of 0 means nothing but ridge around the pixel, 9 * kWhite nothing but valley; neither
    // holds an edge.
    const Image edges = mapSums3x3(binary, 0, [](uint16_t sum) { return sum != 0 && sum != 9 * kWhite; });
    return mapPixels([](uint8_t edge, uint8_t finger) { return edge & finger; }, edges, mask);
}

int innerSum(const Image& image) {
    int sum = 0;
    // Relies on rows that lie one after another in memory. The outermost pixels are left out
    // because ridgeEdges finds no edges there.
    for (int y = 1; y < image.height() - 1; ++y) sum = std::accumulate(image.row(y) + 1, image.row(y + 1) - 1, sum);
    return sum;
}

}  // namespace

Image m1BinariseLocalMean(const Image& image, int radius) {
    return mapPixels(threshold, image, m1BoxMean(image, radius));
}

LocalMeans::LocalMeans(const Image& image, const ExtractionParameters& parameters)
    : dense(m1BoxMean(image, parameters.denseRadius)),
      middle(m1BoxMean(image, parameters.middleRadius)),
      sparse(m1BoxMean(image, parameters.sparseRadius)) {}

Image m1BinariseTwoMeans(const Image& image, const LocalMeans& means) {
    const auto binarise = [](uint8_t grey, uint8_t dense, uint8_t sparse) {
        // The sum is formed as an int and cannot wrap: 200 and 100 give 150.
        return threshold(grey, static_cast<uint8_t>((dense + sparse) / 2));
    };
    return mapPixels(binarise, image, means.dense, means.sparse);
}

Image m1BinariseByDensity(const Image& image, const LocalMeans& means, const Image& density,
                          const ExtractionParameters& parameters) {
    // Both limits must lie within 0 to 255, or the casts would wrap them.
    const auto high = static_cast<uint8_t>(parameters.denseFrom);
    const auto low = static_cast<uint8_t>(parameters.sparseBelow);
    const auto binarise = [high, low](uint8_t grey, uint8_t edges, uint8_t dense, uint8_t middle, uint8_t sparse) {
        // With limits of 100 and 60, a density of 100 takes the dense mean, 99 and 60 the middle
        // one, 59 the sparse one.
        return threshold(grey, edges >= high ? dense : edges >= low ? middle : sparse);
    };
    return mapPixels(binarise, image, density, means.dense, means.middle, means.sparse);
}

Image m1RidgeEdgeDensity(const Image& binary, const Image& orientation, const Image& mask, int radius) {
    const int width = binary.width();
    const Image edges = ridgeEdges(binary, mask);
    auto edgeWindow = pixelSums(edges, radius, 1);
    auto fingerWindow = pixelSums(mask, radius, 1);

    Image shares(width, binary.height());
    for (int y = 0; y < binary.height(); ++y) {
        // Both windows advance by one row in each round and must stay in step.
        const int* const edgeCounts = edgeWindow.nextRow();
        std::transform(edgeCounts, edgeCounts + width, fingerWindow.nextRow(), shares.row(y),
                       [](int count, int area) { return scaledQuotient(count, UINT8_MAX, std::max(area, 1)); });
    }
    // An edge share of 200 on a full diagonal, weight 78, becomes 156.
    return mapPixels([](uint32_t share, uint8_t code) { return kDiagonalWeights[code] * share / 100; }, shares,
                     orientation);
}

uint8_t m1BoundaryDensity(const Image& binary, const Image& mask) {
    // Edges are a subset of the mask, so the result fits a byte. The product fits an int for the
    // engine's largest picture: 2048 * 2048 * 255 is about 1.07 billion.
    return static_cast<uint8_t>(innerSum(ridgeEdges(binary, mask)) * UINT8_MAX / std::max(innerSum(mask), 1));
}

Image m1Majority3x3(const Image& binary) {
    return mapSums3x3(binary, kWhite, [](uint16_t sum) { return sum >= 9 * 128 ? kWhite : kRidge; });
}

}  // namespace ksr::m1
