#include "mss/matchers/ksrm1/extract/directional_smoothing.h"

#include <array>

#include "mss/matchers/ksrm1/extract/filters.h"
#include "mss/matchers/ksrm1/extract/kernels.h"
#include "mss/matchers/ksrm1/features.h"

namespace ksr::m1 {
namespace {

// The kernels, laid out for images of one width.
class Smoother {
public:
    explicit Smoother(int width) {
        for (int orientation = 0; orientation < kHalfTurn; ++orientation) {
            const Kernel& kernel = directionalKernel(orientation);
            FlatKernel& flat = kernels_[orientation];
            flat.centre = kernel.centre;
            std::ranges::transform(kernel.taps, flat.taps.begin(), [width](const TapPair& tap) {
                return FlatTap{tap.offset.y * width + tap.offset.x, tap.weight};
            });
        }
    }

    uint8_t smooth(const Image& image, Point at, int orientation) const {
        if (orientation == kFlat) return mean3x3At(image, at);
        if (!image.contains(at, kKernelReach)) return smoothNearBorder(image, at, directionalKernel(orientation));

        const FlatKernel& kernel = kernels_[orientation];
        const uint8_t* const pixel = image.row(at.y) + at.x;
        uint32_t sum = kernel.centre * *pixel;
        for (const auto [step, weight] : kernel.taps) sum += weight * (pixel[step] + pixel[-step]);
        return static_cast<uint8_t>(sum / kKernelTotal);
    }

private:
    struct FlatTap {
        int step;
        int weight;
    };
    // Every kernel is padded to the longest: a loop of fixed length costs less than the taps that it wastes.
    struct FlatKernel {
        int centre;
        std::array<FlatTap, kMostTapPairs> taps;
    };

    static uint8_t smoothNearBorder(const Image& image, Point at, const Kernel& kernel) {
        int sum = kernel.centre * image[at];
        int total = kernel.centre;
        for (const TapPair& tap : kernel.taps) {
            for (const Point near : {at + tap.offset, at - tap.offset}) {
                if (!image.contains(near)) continue;
                sum += tap.weight * image[near];
                total += tap.weight;
            }
        }
        return static_cast<uint8_t>(sum / total);
    }

    std::array<FlatKernel, kHalfTurn> kernels_{};
};

}  // namespace

Image m1DirectionalSmooth(const Image& image, const Image& orientation) {
    const Smoother smoother(image.width());
    Image smoothed(image.width(), image.height());
    forEachPoint(image, 0, [&](Point at) { smoothed[at] = smoother.smooth(image, at, orientation[at]); });
    return smoothed;
}

Image m1RepeatDirectionalSmooth(Image image, const Image& orientation, const Image& counts) {
    const Smoother smoother(image.width());
    std::vector<Point> due;
    forEachPoint(counts, 0, [&](Point at) {
        if (counts[at] != 0) due.push_back(at);
    });
    for (int pass = 1; !due.empty(); ++pass) {
        const Image before = image;
        for (const Point at : due) image[at] = smoother.smooth(before, at, orientation[at]);
        std::erase_if(due, [&](Point at) { return counts[at] == pass; });
    }
    return image;
}

}  // namespace ksr::m1
