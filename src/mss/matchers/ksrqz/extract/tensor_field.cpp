/*
 * Turns the phase image into smoothed gradient products and answers questions about orientation
 * and coherence from them. compute has to run first: it feeds the rows from top to bottom through
 * three smoothers that remember the rows above, then samples a doubled-angle vector at every
 * second place. orientationAround reads those samples, coherenceAt the tensors themselves. Places
 * count as steps of one stream, so a filter at the left edge reaches into the end of the row
 * before.
 */
#include "mss/matchers/ksrqz/extract/tensor_field.h"

namespace ksr::m3 {
namespace {

constexpr int kGradientRow = 3;  // row j of the field takes in the gradients of image row j + 3
constexpr int kOrientationReach = 6;
constexpr int kGroupSize = 5;
constexpr int kSmoothingShift = 5;  // the weights add up to 16, so smoothing also halves

using Gradients = std::array<int16_t, kMostColumns>;

constexpr int32_t binomial(int32_t first, int32_t middle, int32_t last) { return first + 2 * middle + last; }

// Smooths the product of two gradient components over the last three rows and the last three places of the stream.
class ProductSmoother {
public:
    // Rows must come in order and with one width, as each call completes sums that the calls
    // before it began. The result at x covers places x - 2 to x of this row and the two above, so
    // its middle lies one place to the left and one row up.
    void smoothTensor3x3(const Gradients& a, const Gradients& b, std::span<int16_t> results) {
        const size_t width = results.size();
        std::copy_n(products_.begin() + width, 2, products_.begin());
        for (size_t x = 0; x < width; ++x) products_[x + 2] = a[x] * b[x];
        for (size_t x = 0; x < width; ++x) {
            const int32_t along = binomial(products_[x], products_[x + 1], products_[x + 2]);
            // The largest product, 255 * 255 = 65025, leaves here as about 32513. Without the
            // halving it would not fit into 16 bits.
            results[x] = static_cast<int16_t>(roundedShift(binomial(twoAbove_[x], above_[x], along), kSmoothingShift));
            twoAbove_[x] = above_[x];
            above_[x] = along;
        }
    }

private:
    std::array<int32_t, kMostColumns + 2> products_{};
    std::array<int32_t, kMostColumns> above_{};
    std::array<int32_t, kMostColumns> twoAbove_{};
};

// With xx = 300, yy = 100 and xy = 0 this is 40000 / 400 * 128 / 400 = 32. Gradients along a
// single line give 128, evenly spread ones 0, and a flat place counts as 0 too.
int32_t coherenceOf(Tensor tensor) {
    const int64_t energy = tensor.xx + tensor.yy;
    if (energy == 0) return 0;
    return static_cast<int32_t>(squaredLength({tensor.xx - tensor.yy, 2 * tensor.xy}) / energy * 128 / energy);
}

}  // namespace

void TensorField::compute(const WorkingImage& phase) {
    const int width = phase.width;
    const int rows = phase.height + kLookAhead;
    width_ = width;
    // The last gradient still needs an image row below it: at height 400 there are 396 valid rows,
    // and row 395 reads image rows 397 to 399.
    validRows_ = phase.height - kGradientRow - 1;

    ProductSmoother xx;
    ProductSmoother xy;
    ProductSmoother yy;
    for (int j = 0; j < rows; ++j) {
        Gradients gx{};
        Gradients gy{};
        if (j < validRows_) {
            const uint8_t* const row = &phase(0, j + kGradientRow);
            for (int k = 0; k < width; ++k) {
                gx[k] = static_cast<int16_t>(row[k + 1] - row[k - 1]);
                gy[k] = static_cast<int16_t>(row[k + width] - row[k - width]);
            }
        }
        xx.smoothTensor3x3(gx, gx, std::span(xx_).subspan(j * width, width));
        xy.smoothTensor3x3(gx, gy, std::span(xy_).subspan(j * width, width));
        yy.smoothTensor3x3(gy, gy, std::span(yy_).subspan(j * width, width));
    }
    sampleOrientations(rows);
}

void TensorField::sampleOrientations(int rows) {
    size_t sample = 0;
    for (int j = 0; j < rows; j += 2) {
        for (int k = 0; k < width_; k += 2) {
            const Tensor tensor = at({k, j});
            const Point vector = normaliseVector({tensor.xx - tensor.yy, 2 * tensor.xy}, 0);
            orientations_[sample++] = {static_cast<int8_t>(vector.x), static_cast<int8_t>(vector.y)};
        }
    }
}

Angle TensorField::orientationAround(Point place) const {
    const int columns = width_ / 2;
    const Point centre{place.x / 2, place.y / 2};
    const int first = std::max(centre.x - kOrientationReach, 0);
    const int last = std::min(centre.x + kOrientationReach, columns - 1);
    Point sum;
    // The lower end needs no clamp for places within the image's height, because compute samples
    // kLookAhead rows more.
    for (int row = std::max(centre.y - kOrientationReach, 0); row <= centre.y + kOrientationReach; ++row) {
        for (int column = first; column <= last; ++column) {
            const auto [x, y] = orientations_[row * columns + column];
            sum += {x, y};
        }
    }
    // The sum is of doubled angles, so normals 2 and 126, nearly the same line, add up as 4 and
    // 252 and give 0, not the 64 of a plain mean.
    return angleOf(sum) / 2;
}

int32_t TensorField::smoothedCoherence(int step) const {
    const auto along = [this](int last) {
        return binomial(coherenceOf(atStep(last - 2)), coherenceOf(atStep(last - 1)), coherenceOf(atStep(last)));
    };
    return roundedShift(binomial(along(step - 2 * width_), along(step - width_), along(step)), kSmoothingShift);
}

Coherence TensorField::coherenceAt(Point place) const {
    const int step = place.y * width_ + place.x;
    const int left = place.x / kGroupSize * kGroupSize;
    const int right = std::min(left + kGroupSize, width_);

    // The group counts only as far as the stream has come.
    int32_t sum = 0;
    int32_t count = 0;
    // For place (7, 11) these are columns 5 to 9 of row 10 and 5 to 7 of row 11. Zero values are
    // left out of the average.
    for (int j = place.y / kGroupSize * kGroupSize; j <= place.y; ++j) {
        for (int other = j * width_ + left; other < j * width_ + right && other <= step; ++other) {
            const int32_t value = smoothedCoherence(other);
            sum += value;
            count += value != 0;
        }
    }
    return {coherenceOf(atStep(step)), smoothedCoherence(step), count == 0 ? 0 : sum / count};
}

}  // namespace ksr::m3
