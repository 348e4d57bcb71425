/*
 * Averages each pixel along the ridge that runs through it, or over its 3 x 3 window where the
 * orientation is kFlat. A Smoother holds a framed copy of the picture and its kernels, laid out
 * once; smooth() reads only that copy, so results can go straight into the image. The repeated
 * variant reloads the copy before each pass, so that a pass builds on the one before.
 */
#include "mss/matchers/ksrm1/extract/directional_smoothing.h"

#include <array>

#include "mss/matchers/ksrm1/extract/kernels.h"
#include "mss/matchers/ksrm1/features.h"

namespace ksr::m1 {
namespace {

// Smooths the pixels of one image. It reads a copy in a black frame, so that no tap needs a bounds check, and it may
// write into the image itself.
class Smoother {
public:
    explicit Smoother(const Image& image)
        : greys_(image.width() + 2 * kKernelReach, image.height() + 2 * kKernelReach) {
        load(image);
        for (int code = 0; code < kHalfTurn; ++code) layOut(directionalKernel(code), kernels_[code]);
        layOut(kMean3x3, kernels_[kFlat]);
    }

    // The image must have the size that the constructor was given. Only the inner part is
    // overwritten, so the frame stays black.
    void load(const Image& image) {
        for (int y = 0; y < image.height(); ++y)
            std::copy_n(image.row(y), image.width(), &greys_[Point{0, y} + kFrame]);
    }

    uint8_t smooth(Point at, uint8_t orientation) const {
        const Point framed = at + kFrame;
        const uint32_t sum = kernels_[orientation].apply(greys_.row(framed.y) + framed.x);
        // Twice the reach is the frame plus one more reach, so here all taps fall on the image and
        // the full total applies.
        if (orientation != kFlat && greys_.contains(framed, 2 * kKernelReach))
            return static_cast<uint8_t>(sum / kKernelTotal);
        // The black frame adds nothing to the sum, so the divisor must shrink to the weight that
        // fell on the image. A corner pixel under the 3 x 3 mean divides by 4 and not by 9, or it
        // would darken.
        return static_cast<uint8_t>(
            sum / weightWithin(framed, orientation == kFlat ? kMean3x3 : directionalKernel(orientation)));
    }

private:
    static constexpr Point kFrame{kKernelReach, kKernelReach};
    static constexpr Kernel kMean3x3{1, {{{{1, 0}, 1}, {{1, 1}, 1}, {{0, 1}, 1}, {{-1, 1}, 1}}}};

    // A kernel with its offsets in bytes. A loop of fixed length costs less than the taps that it wastes.
    struct FlatKernel {
        uint32_t apply(const uint8_t* pixel) const {
            uint32_t sum = centre * *pixel;
            for (const auto [step, weight] : taps) sum += weight * (pixel[step] + pixel[-ptrdiff_t{step}]);
            return sum;
        }

        struct Tap {
            int step;
            int weight;
        };

        int centre;
        std::array<Tap, kMostTapPairs> taps;
    };

    // How much of a kernel falls on the image and not on its frame.
    uint32_t weightWithin(Point framed, const Kernel& kernel) const {
        uint32_t total = kernel.centre;
        for (const auto& [offset, weight] : kernel.taps) {
            total += weight *
                     (greys_.contains(framed + offset, kKernelReach) + greys_.contains(framed - offset, kKernelReach));
        }
        return total;
    }

    void layOut(const Kernel& kernel, FlatKernel& flat) const {
        flat.centre = kernel.centre;
        std::ranges::transform(kernel.taps, flat.taps.begin(), [&](const TapPair& tap) {
            // Steps count along the framed copy, which is 12 pixels wider than the image: for an
            // image 100 wide, the offset {1, 2} becomes 2 * 112 + 1 = 225.
            return FlatKernel::Tap{tap.offset.y * greys_.width() + tap.offset.x, tap.weight};
        });
    }

    Image greys_;
    std::array<FlatKernel, kFlat + 1> kernels_{};
};

}  // namespace

Image m1DirectionalSmooth(Image image, const Image& orientation) {
    const Smoother smoother(image);
    for (int y = 0; y < image.height(); ++y) {
        const uint8_t* const codes = orientation.row(y);
        uint8_t* const out = image.row(y);
        for (int x = 0, width = image.width(); x < width; ++x) out[x] = smoother.smooth({x, y}, codes[x]);
    }
    return image;
}

Image m1RepeatDirectionalSmooth(Image image, const Image& orientation, const Image& counts) {
    Smoother smoother(image);
    for (int pass = 0, passes = std::ranges::max(counts.pixels()); pass < passes; ++pass) {
        smoother.load(image);
        for (int y = 0; y < image.height(); ++y) {
            const uint8_t* const due = counts.row(y);
            for (int x = 0, width = image.width(); x < width; ++x) {
                // A count of 3 smooths the pixel in passes 0, 1 and 2; after that it keeps its
                // value but still feeds its neighbours.
                if (due[x] > pass) image[{x, y}] = smoother.smooth({x, y}, orientation[{x, y}]);
            }
        }
    }
    return image;
}

}  // namespace ksr::m1
