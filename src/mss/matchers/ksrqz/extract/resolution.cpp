#include "mss/matchers/ksrqz/extract/resolution.h"

#include <cstring>

namespace ksr::m3 {
namespace {

constexpr int kWorkingResolution = 333;
constexpr int kSmallestSide = 32;

enum class Method { kDecimate, kCopy, kBilinear };

Method chooseMethod(const FingerImage& source) {
    if (source.resolution >= 450 && source.resolution <= 550) return Method::kDecimate;
    if (source.resolution <= 366 && source.width % kBlockSize == 0) return Method::kCopy;
    return Method::kBilinear;
}

// How one side of the source becomes a side of the working image.
struct Side {
    int length = 0;       // working pixels
    int crop = 0;         // working pixels cut off before them
    int sourceStart = 0;  // source pixels cut off before them
};

int wholeBlocks(int pixels) { return pixels / kBlockSize * kBlockSize; }

Side planSide(Method method, int sourceLength, int resolution, int limit) {
    const int scaled = wholeBlocks(sourceLength * kWorkingResolution / resolution);
    const auto centred = [&](int length, int sourceSpanOfLimit) -> Side {
        if (length <= limit) return {length};
        return {limit, (length - limit) / 2, (sourceLength - sourceSpanOfLimit) / 2};
    };
    if (method == Method::kDecimate) return centred(sourceLength / 6 * 4, limit * 3 / 2);
    if (method == Method::kBilinear) return centred(scaled, resolution * limit / kWorkingResolution);
    // A copy cannot have more pixels than its source.
    return centred(std::min(scaled, wholeBlocks(sourceLength)), limit);
}

// The source from the corner of the crop on.
struct Source {
    Grid<const uint8_t> whole;
    Point start;

    // The last row and column repeat without end.
    int at(int x, int y) const {
        return whole(std::min(start.x + x, whole.width - 1), std::min(start.y + y, whole.height - 1));
    }
    std::span<const uint8_t> row(int y) const { return whole.row(start.y + y).subspan(start.x); }
};

// Half of each 3 x 3 cell's two working rows: the one that lies towards the source row `outer`.
void decimateRow(std::span<const uint8_t> outer, std::span<const uint8_t> middle, std::span<uint8_t> result) {
    // The weights add up to 252, which darkens the image a little. Stored templates were made so.
    const auto blend = [&](size_t corner, size_t centre) {
        return static_cast<uint8_t>(
            (112 * outer[corner] + 56 * (outer[centre] + middle[corner]) + 28 * middle[centre]) >> 8);
    };
    for (size_t x = 0, left = 0; x < result.size(); x += 2, left += 3) {
        result[x] = blend(left, left + 1);
        result[x + 1] = blend(left + 2, left + 1);
    }
}

void decimateTwoThirds(const Source& source, const WorkingImage& image) {
    // In place, the first rows would overwrite their own source.
    std::array<uint8_t, 2 * kMostColumns> pair;
    const WorkingImage rows{pair, image.width, 2};
    for (int y = 0, top = 0; y < image.height; y += 2, top += 3) {
        decimateRow(source.row(top), source.row(top + 1), rows.row(0));
        decimateRow(source.row(top + 2), source.row(top + 1), rows.row(1));
        std::copy_n(pair.begin(), rows.size(), &image(0, y));
    }
}

void copyRows(const Source& source, const WorkingImage& image) {
    for (int y = 0; y < image.height; ++y) std::memmove(&image(0, y), source.row(y).data(), image.width);
}

// `step` is the Q8 distance in the source between two working pixels.
void resampleBilinear(const Source& source, const WorkingImage& image, int step) {
    const auto mix = [](int first, int second, int position) {
        const int fraction = position & 255;
        return first * (256 - fraction) + second * fraction;
    };
    for (int y = 0; y < image.height; ++y) {
        const int top = y * step >> 8;
        for (int x = 0; x < image.width; ++x) {
            const int left = x * step >> 8;
            const int upper = mix(source.at(left, top), source.at(left + 1, top), x * step);
            const int lower = mix(source.at(left, top + 1), source.at(left + 1, top + 1), x * step);
            image(x, y) = static_cast<uint8_t>(mix(upper, lower, y * step) >> 16);
        }
    }
}

// Fills the image and gives the resolution value that goes with it.
int resample(Method method, const Source& source, int resolution, const WorkingImage& image) {
    if (method == Method::kDecimate) {
        decimateTwoThirds(source, image);
        return resolution;
    }
    if (method == Method::kCopy) {
        copyRows(source, image);
        // A ninth more than 1.5 times, so the features come out a tenth small. Stored templates have that scale.
        return (5 * resolution + 1) / 3;
    }
    resampleBilinear(source, image, resolution * 256 / kWorkingResolution);
    return 500;
}

}  // namespace

Outcome<NormalisedImage> normaliseResolution(const FingerImage& source, std::span<uint8_t> buffer) {
    if (source.pixels.empty()) return Status::kBadImageRecord;
    if (source.width < kSmallestSide || source.height < kSmallestSide) return Status::kTooLittleFingerprint;

    const Method method = chooseMethod(source);
    const Side across = planSide(method, source.width, source.resolution, kMostColumns);
    const Side down = planSide(method, source.height, source.resolution, kMostRows);
    const size_t pixels = across.length * down.length;
    if (buffer.size() < pixels + 3 * pixels / square(kBlockSize)) return Status::kInternalError;

    const WorkingImage image{buffer.first(pixels), across.length, down.length};
    const Source cropped{{source.pixels, source.width, source.height}, {across.sourceStart, down.sourceStart}};
    return NormalisedImage{image, {across.crop, down.crop}, resample(method, cropped, source.resolution, image)};
}

}  // namespace ksr::m3
