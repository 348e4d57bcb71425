// Sums over a square window around every pixel, clipped at the border, in a time that does not depend on its size.
#pragma once

#include "mss/matchers/ksrm1/image.h"

namespace ksr::m1 {

// Slides down an image. `rows(y)` gives a function from a column to the value there; it is not asked for the `margin`
// outermost rows and columns, which count as 0.
template <class Rows>
class WindowSums {
    // A column's sum has the type of its values: a source whose sums fit 16 bits is summed twice as fast.
    using Column = decltype(std::declval<Rows>()(0)(0));

public:
    WindowSums(const Image& shape, int radius, int margin, Rows rows)
        : width_(shape.width()),
          height_(shape.height()),
          radius_(std::min(radius, std::max(width_, height_))),
          margin_(margin),
          rows_(rows),
          columns_(width_ + 2 * radius_ + 1),
          sums_(width_) {
        for (int y = 0; y < radius_; ++y) accumulate<+1>(y);
    }

    // The sums for the next row, from the top. Valid until the next call.
    const int* nextRow() {
        accumulate<+1>(y_ + radius_);
        accumulate<-1>(y_ - radius_ - 1);
        ++y_;

        const Column* const leaving = columns_.data();
        const Column* const entering = leaving + 2 * radius_ + 1;
        int* const sums = sums_.data();
        int sum = 0;
        for (const Column* column = leaving + radius_; column != entering; ++column) sum += *column;
#pragma GCC unroll 4
        for (int x = 0, width = width_; x < width; ++x) sums[x] = sum += entering[x] - leaving[x];
        return sums;
    }

private:
    template <int Sign>
    void accumulate(int y) {
        if (y < margin_ || y >= height_ - margin_) return;
        const auto valueAt = rows_(y);
        Column* const columns = columns_.data() + radius_ + 1;
        for (int x = margin_, end = width_ - margin_; x < end; ++x) columns[x] += Sign * valueAt(x);
    }

    int width_;
    int height_;
    int radius_;
    int margin_;
    Rows rows_;
    int y_ = 0;
    std::vector<Column> columns_;  // each summed over the window's rows, with zeros on both sides
    std::vector<int> sums_;
};

// The window sums of an image's own pixels. The image must outlive them.
inline auto pixelSums(const Image& image, int radius, int margin = 0) {
    return WindowSums(image, radius, margin,
                      [&image](int y) { return [row = image.row(y)](int x) -> int { return row[x]; }; });
}

// a * scale / b as integers divide. Processors divide doubles several at a time but integers only one by one, and for
// numbers of this size the result is the same.
inline int scaledQuotient(int a, int scale, int b) { return static_cast<int>(1.0 * a * scale / b); }

}  // namespace ksr::m1
