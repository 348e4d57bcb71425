// A grey picture as a plain value, and its file form (binary PGM).
#pragma once

#include <filesystem>
#include <optional>

#include "pal/bytes.h"

namespace ksr::sim {

// 0 is black and 255 white; ridges are dark.
struct Picture {
    Picture() = default;
    Picture(int columns, int rows, uint8_t grey = 255)
        : width(columns), height(rows), pixels(static_cast<size_t>(columns * rows), grey) {}

    uint8_t& at(int x, int y) { return pixels[static_cast<size_t>(y * width + x)]; }
    uint8_t at(int x, int y) const { return pixels[static_cast<size_t>(y * width + x)]; }
    bool contains(int x, int y) const { return x >= 0 && x < width && y >= 0 && y < height; }
    bool operator==(const Picture&) const = default;

    int width = 0;
    int height = 0;
    Bytes pixels;  // row by row from the top, without padding
};

// The grey between pixels, interpolated from the four around it. Everything outside the picture is white.
float greyAt(const Picture& picture, float x, float y);

// The centre of a picture, padded with white where it is smaller than the window.
Picture centreWindow(const Picture& picture, int width, int height);

// Nothing unless the file is a whole binary PGM of 8-bit greys.
std::optional<Picture> readPgm(const std::filesystem::path& file);
bool writePgm(const std::filesystem::path& file, const Picture& picture);

}  // namespace ksr::sim
