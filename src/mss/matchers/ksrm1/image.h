// A rectangle of bytes, as a plain value: a grey or binary picture, a mask, a field of orientations.
#pragma once

#include <vector>

#include "mss/matchers/ksrm1/geometry.h"

namespace ksr::m1 {

// The two values of a binary picture.
inline constexpr uint8_t kRidge = 0;
inline constexpr uint8_t kWhite = 255;

class Image {
public:
    Image() = default;
    Image(int width, int height, uint8_t value = 0)
        : width_(width), height_(height), pixels_(static_cast<size_t>(width * height), value) {}

    int width() const { return width_; }
    int height() const { return height_; }
    bool empty() const { return pixels_.empty(); }

    // Whether the point lies inside, with at least `margin` pixels between it and every edge.
    bool contains(Point at, int margin = 0) const {
        return at.x >= margin && at.x < width_ - margin && at.y >= margin && at.y < height_ - margin;
    }

    // Only valueOr checks its argument.
    uint8_t& operator[](Point at) { return pixels_[at.y * width_ + at.x]; }
    uint8_t operator[](Point at) const { return pixels_[at.y * width_ + at.x]; }
    uint8_t valueOr(Point at, uint8_t outside) const { return contains(at) ? (*this)[at] : outside; }
    uint8_t* row(int y) { return pixels_.data() + y * width_; }
    const uint8_t* row(int y) const { return pixels_.data() + y * width_; }
    std::span<const uint8_t> pixels() const { return pixels_; }

    bool operator==(const Image&) const = default;

private:
    int width_ = 0;
    int height_ = 0;
    std::vector<uint8_t> pixels_;
};

// A new image whose every pixel is a function of the same pixel of some images of one size.
template <class Function, class... More>
Image mapPixels(Function function, const Image& first, const More&... more) {
    Image result(first.width(), first.height());
    // With plain pointers in hand the compiler can tell that a store does not move the images.
    [function](size_t count, uint8_t* out, const auto*... in) {
        for (size_t i = 0; i < count; ++i) out[i] = static_cast<uint8_t>(function(in[i]...));
    }(first.pixels().size(), result.row(0), first.row(0), more.row(0)...);
    return result;
}

// Visits, in row order, the points that are at least `margin` from every edge.
template <class Visit>
void forEachPoint(const Image& image, int margin, Visit visit) {
    const Point end{image.width() - margin, image.height() - margin};
    for (int y = margin; y < end.y; ++y) {
        for (int x = margin; x < end.x; ++x) visit(Point{x, y});
    }
}

// Visits, in row order, the window of side 2 * radius + 1 around a point, clipped to the image.
template <class Visit>
void forEachInWindow(const Image& image, Point centre, int radius, Visit visit) {
    const Point last{std::min(centre.x + radius, image.width() - 1), std::min(centre.y + radius, image.height() - 1)};
    for (int y = std::max(centre.y - radius, 0); y <= last.y; ++y) {
        for (int x = std::max(centre.x - radius, 0); x <= last.x; ++x) visit(Point{x, y});
    }
}

}  // namespace ksr::m1
