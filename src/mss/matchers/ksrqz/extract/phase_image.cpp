#include "mss/matchers/ksrqz/extract/phase_image.h"

#include <array>

namespace ksr::m3 {
namespace {

constexpr int kBasisReach = 4;

// Nine taps that are symmetric or antisymmetric about the middle one.
struct BasisKernel {
    std::array<int32_t, kBasisReach> before;  // at -4 to -1
    int32_t middle;
    int32_t mirror;  // 1 or -1
};

constexpr BasisKernel kGaussian{{0, 2, 20, 78}, 122, 1};
constexpr BasisKernel kEvenSlope{{0, -6, -37, -71}, 0, -1};
constexpr BasisKernel kEvenCurve{{1, 14, 48, -7}, -112, 1};
constexpr BasisKernel kOddSlope{{0, -4, -27, -52}, 0, -1};
constexpr BasisKernel kOddCurve{{1, 7, 21, -23}, -90, 1};
constexpr BasisKernel kOddCubic{{-1, -8, 12, 92}, 0, -1};

template <BasisKernel K, class Sample>
int32_t applyKernel(const Sample* centre, int step) {
    int32_t sum = K.middle * centre[0];
    for (int i = 0; i < kBasisReach; ++i) {
        const int offset = (kBasisReach - i) * step;
        sum += K.before[i] * (centre[-offset] + K.mirror * centre[offset]);
    }
    return sum;
}

// One separable basis filter, which runs along the image as a stream. It has read all that it needs of a row by the
// time the row's output is due, so the output can take the input's place.
template <BasisKernel Vertical, BasisKernel Horizontal>
class BasisFilter {
public:
    explicit BasisFilter(const WorkingImage& image) : image_(image) {
        filterColumns(0, std::span(columns_).subspan(image.width + kBasisReach, kBasisReach));
    }

    // Output row y is centred on input row y + kBasisReach. Rows must be taken in order.
    void filterRow(int y) {
        const int width = image_.width;
        std::copy_n(columns_.begin() + width, 2 * kBasisReach, columns_.begin());
        filterColumns(y * width + kBasisReach, std::span(columns_).subspan(2 * kBasisReach, width));
        for (int x = 0; x < width; ++x) responses_[x] = applyKernel<Horizontal>(&columns_[x + kBasisReach], 1);
    }

    int32_t operator[](int x) const { return responses_[x]; }

private:
    // From the stream position `start` on; zeros where the kernel would leave the image.
    void filterColumns(int start, std::span<int32_t> results) const {
        const int width = image_.width;
        const int count = std::min(static_cast<int>(results.size()), image_.size() - 2 * kBasisReach * width - start);
        const uint8_t* const centres = &image_.cells[start + kBasisReach * width];
        for (int i = 0; i < count; ++i) results[i] = applyKernel<Vertical>(centres + i, width);
        std::ranges::fill(results.subspan(count), 0);
    }

    WorkingImage image_;
    std::array<int32_t, kMostColumns + 2 * kBasisReach> columns_{};
    std::array<int32_t, kMostColumns> responses_;
};

// The Q7 terms of (c + s)^2 and (c + s)^3 for a normal (c, s).
struct Steering {
    int32_t cc, cs2, ss;
    int32_t ccc, ccs3, css3, sss;
};

Steering steeringFor(Point normal) {
    const auto times = [](int32_t a, int32_t b) { return roundedShift(a * b, 7); };
    const auto [c, s] = normal;
    const int32_t cc = times(c, c);
    const int32_t ss = times(s, s);
    return {cc, times(2 * s, c), ss, times(cc, c), times(3 * s, cc), times(3 * ss, c), times(s, ss)};
}

struct Basis {
    BasisFilter<kGaussian, kEvenCurve> gxx;
    BasisFilter<kEvenSlope, kEvenSlope> gxy;
    BasisFilter<kEvenCurve, kGaussian> gyy;
    BasisFilter<kGaussian, kOddCubic> ha;
    BasisFilter<kOddSlope, kOddCurve> hb;
    BasisFilter<kOddCurve, kOddSlope> hc;
    BasisFilter<kOddCubic, kGaussian> hd;

    explicit Basis(const WorkingImage& image)
        : gxx(image), gxy(image), gyy(image), ha(image), hb(image), hc(image), hd(image) {}

    void filterRow(int y) {
        [y](auto&... filters) { (filters.filterRow(y), ...); }(gxx, gxy, gyy, ha, hb, hc, hd);
    }

    // The even and the odd response.
    Point steer(int x, const Steering& by) const {
        return {roundedShift(gyy[x] * by.ss + gxy[x] * by.cs2 + gxx[x] * by.cc, 11),
                roundedShift(hd[x] * by.sss + hc[x] * by.css3 + hb[x] * by.ccs3 + ha[x] * by.ccc, 11)};
    }
};

uint8_t phaseLevel(Point response) {
    if (response.x == 0) return kBackground;
    return static_cast<uint8_t>((127 - normaliseVector(response, 0).x) & 0xF0);
}

}  // namespace

void steerPhaseImage(const WorkingImage& image, const OrientationField& field) {
    const int rows = image.height - 2 * kBasisReach;
    if (rows > 0) {
        Basis basis(image);
        for (int y = 0; y < rows; ++y) {
            basis.filterRow(y);
            const std::span<uint8_t> output = image.row(y);
            for (int left = 0; left < image.width; left += kBlockSize) {
                const Steering steering = steeringFor(field.at(left / kBlockSize, (y + kBasisReach) / kBlockSize));
                for (int x = left; x < left + kBlockSize; ++x) output[x] = phaseLevel(basis.steer(x, steering));
            }
        }
    }
    std::ranges::fill(image.cells.last(2 * kBasisReach * image.width), kBackground);
}

}  // namespace ksr::m3
