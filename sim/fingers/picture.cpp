#include "sim/fingers/picture.h"

#include <cmath>
#include <fstream>
#include <limits>
#include <string>

namespace ksr::sim {
namespace {

constexpr int kWhite = 255;
constexpr int kLongestSide = 16384;

uint8_t pixelOrWhite(const Picture& picture, int x, int y) {
    return picture.contains(x, y) ? picture.at(x, y) : kWhite;
}

int readHeaderNumber(std::istream& in) {
    while ((in >> std::ws).peek() == '#') in.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
    int number = 0;
    in >> number;
    return number;
}

}  // namespace

float greyAt(const Picture& picture, float x, float y) {
    const int left = static_cast<int>(std::floor(x));
    const int top = static_cast<int>(std::floor(y));
    const float across = x - left;
    const float down = y - top;
    const auto alongRow = [&](int row) {
        return pixelOrWhite(picture, left, row) * (1 - across) + pixelOrWhite(picture, left + 1, row) * across;
    };
    return alongRow(top) * (1 - down) + alongRow(top + 1) * down;
}

Picture centreWindow(const Picture& picture, int width, int height) {
    const int left = (picture.width - width) / 2;
    const int top = (picture.height - height) / 2;
    Picture window(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) window.at(x, y) = pixelOrWhite(picture, left + x, top + y);
    }
    return window;
}

std::optional<Picture> readPgm(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::string magic;
    in >> magic;
    const int width = readHeaderNumber(in);
    const int height = readHeaderNumber(in);
    const int white = readHeaderNumber(in);
    if (magic != "P5" || white != kWhite) return std::nullopt;
    if (width < 1 || width > kLongestSide || height < 1 || height > kLongestSide) return std::nullopt;

    Picture picture(width, height);
    in.ignore();  // the one blank that ends the header
    if (!in.read(reinterpret_cast<char*>(picture.pixels.data()), std::ssize(picture.pixels))) return std::nullopt;
    return picture;
}

bool writePgm(const std::filesystem::path& file, const Picture& picture) {
    std::ofstream out(file, std::ios::binary);
    out << "P5\n" << picture.width << ' ' << picture.height << '\n' << kWhite << '\n' << textOf(picture.pixels);
    return out.flush().good();
}

}  // namespace ksr::sim
