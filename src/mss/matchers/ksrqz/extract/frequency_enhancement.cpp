#include "mss/matchers/ksrqz/extract/frequency_enhancement.h"

#include <array>
#include <utility>

namespace ksr::m3 {
namespace {

constexpr int kTileSize = kEnhancementRows;
constexpr int kHalfTile = kTileSize / 2;
constexpr int kTileStep = 17;  // so that the window weights of neighbours add up to 16
constexpr int kFirstTile = kTileStep - kTileSize;

// The band of ridge frequencies, as squared cycles per tile.
constexpr int kLowestFrequency = 7;
constexpr int kHighestFrequency = 168;

// Q12 sines of the first half turn.
constexpr std::array<int32_t, kHalfTile> kTwiddles = {0,    799,  1567, 2276, 2896, 3406, 3784, 4017,
                                                      4096, 4017, 3784, 3406, 2896, 2276, 1567, 799};

struct Complex {
    int64_t re = 0;
    int64_t im = 0;
};

using Line = std::array<Complex, kTileSize>;
using Tile = std::array<Line, kTileSize>;

enum class Transform { kForward = -1, kInverse = 1 };

Complex twiddle(Complex value, int step, Transform transform) {
    constexpr int kQuarter = kHalfTile / 2;
    const int64_t cosine = step < kQuarter ? kTwiddles[step + kQuarter] : -kTwiddles[step - kQuarter];
    const int64_t sine = static_cast<int>(transform) * kTwiddles[step];
    return {roundedShift(value.re * cosine - value.im * sine, 12),
            roundedShift(value.re * sine + value.im * cosine, 12)};
}

int reverseFiveBits(int index) {
    int reversed = 0;
    for (int bit = 1; bit < kTileSize; bit *= 2) reversed = reversed * 2 + ((index & bit) != 0);
    return reversed;
}

// Radix 2, without scaling.
Line transformLine(const Line& input, Transform transform) {
    Line line;
    for (int i = 0; i < kTileSize; ++i) line[reverseFiveBits(i)] = input[i];
    for (int half = 1; half < kTileSize; half *= 2) {
        for (int start = 0; start < kTileSize; start += 2 * half) {
            for (int i = 0; i < half; ++i) {
                const Complex even = line[start + i];
                const Complex odd = twiddle(line[start + i + half], i * kHalfTile / half, transform);
                line[start + i] = {even.re + odd.re, even.im + odd.im};
                line[start + i + half] = {even.re - odd.re, even.im - odd.im};
            }
        }
    }
    return line;
}

// Leaves the result transposed, so the inverse takes the columns first and restores the layout.
void transformTile(Tile& tile, Transform transform) {
    for (Line& line : tile) line = transformLine(line, transform);
    for (int y = 0; y < kTileSize; ++y) {
        for (int x = 0; x < y; ++x) std::swap(tile[y][x], tile[x][y]);
    }
    for (Line& line : tile) line = transformLine(line, transform);
}

// Multiplies a coefficient by a gain that grows with its own magnitude.
Complex frequencyEmphasis(Complex value, int u, int v) {
    const int frequency = square(std::min(u, kTileSize - u)) + square(std::min(v, kTileSize - v));
    if (frequency < kLowestFrequency || frequency > kHighestFrequency) return {};

    const int64_t re = std::abs(value.re);
    const int64_t im = std::abs(value.im);
    const int64_t gain = roundedShift(std::max({re, im, roundedShift((re + im) * 181, 8)}), 5);
    const auto emphasise = [gain](int64_t part) { return roundedShift(roundedShift(part * gain, 7) + part, 3); };
    return {emphasise(value.re), emphasise(value.im)};
}

// Ridges become the high values, so that what lies outside the image is 0.
Tile loadTile(const WorkingImage& image, Point corner) {
    Tile tile;
    for (int y = 0; y < kTileSize; ++y) {
        for (int x = 0; x < kTileSize; ++x) {
            if (image.contains(corner.x + x, corner.y + y)) tile[y][x].re = 255 - image(corner.x + x, corner.y + y);
        }
    }
    return tile;
}

void filterTile(Tile& tile) {
    transformTile(tile, Transform::kForward);
    for (int u = 0; u < kTileSize; ++u) {
        for (int v = 0; v < kTileSize; ++v) tile[u][v] = frequencyEmphasis(tile[u][v], u, v);
    }
    transformTile(tile, Transform::kInverse);
    for (Line& line : tile) {
        for (Complex& value : line) value.re = roundedShift(value.re, 10);
    }
}

struct Range {
    int64_t low;
    int64_t size;
};

// A flat tile gets a wider range around its values, so that its noise is not blown up.
Range rangeOf(const Tile& tile) {
    constexpr int64_t kNarrowest = 16;
    int64_t low = tile[0][0].re;
    int64_t high = low;
    for (const Line& line : tile) {
        for (const Complex& value : line) {
            low = std::min(low, value.re);
            high = std::max(high, value.re);
        }
    }
    const int64_t size = high - low;
    return size < kNarrowest ? Range{low - (kNarrowest - size) / 2, kNarrowest} : Range{low, size};
}

// Adds the tile to the result, at full contrast and fading towards its edges.
void stretchAndWindow(const Tile& tile, Point corner, const WorkingImage& result) {
    constexpr int kBrightest = 251;  // leaves room for the rounding of four overlapping tiles
    const auto weight = [](int i) { return std::min(i + 1, kTileSize - i); };
    const Range range = rangeOf(tile);
    for (int y = 0; y < kTileSize; ++y) {
        for (int x = 0; x < kTileSize; ++x) {
            if (!result.contains(corner.x + x, corner.y + y)) continue;
            const int64_t weighted = (tile[y][x].re - range.low) * weight(y) * weight(x) * kBrightest;
            result(corner.x + x, corner.y + y) += static_cast<uint8_t>(divideRounded(weighted, range.size * 256));
        }
    }
}

void clearRows(const WorkingImage& image, int first, int count) {
    for (int y = first; y < std::min(first + count, image.height); ++y) std::ranges::fill(image.row(y), 0);
}

}  // namespace

void enhanceInFrequencyDomain(const WorkingImage& image, std::span<uint8_t> buffer) {
    // The source moves down by a tile, and the result grows in the rows that it no longer needs.
    const WorkingImage source{buffer.subspan(kTileSize * image.width, image.size()), image.width, image.height};
    std::ranges::copy_backward(image.cells, source.cells.end());
    clearRows(image, 0, kTileSize);

    for (int y = kFirstTile; y < image.height; y += kTileStep) {
        for (int x = kFirstTile; x < image.width; x += kTileStep) {
            Tile tile = loadTile(source, {x, y});
            filterTile(tile);
            stretchAndWindow(tile, {x, y}, image);
        }
        clearRows(image, y + kTileSize, kTileStep);
    }
    for (uint8_t& pixel : image.cells) pixel = 255 - pixel;
}

}  // namespace ksr::m3
