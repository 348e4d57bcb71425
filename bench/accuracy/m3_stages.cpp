/*
 * Draws the steps of an M3 extraction through an observer that the engine calls as it works. The
 * observer keeps state between calls, so their order matters: the working image must arrive before
 * the orientation and the tensors, which are drawn over it or sized by it. The phase image must
 * arrive before the candidates and minutiae, which are marked on a canvas made from it. That
 * canvas is written once the minutiae are drawn.
 */
#include <cmath>
#include <string>

#include "bench/accuracy/stages.h"
#include "mss/m3_image.h"
#include "mss/matchers/ksrqz/extract/observer.h"

namespace ksr::accuracy {
namespace {

using m3::Point;

// The working image is small, and marks need room.
constexpr int kZoom = 3;

template <class Grey>
sim::Picture zoomed(const m3::WorkingImage& image, Grey greyAt) {
    // The integer division below repeats a source pixel as a block of 3 by 3: columns 0 to 2 read
    // source column 0, and columns 3 to 5 read column 1.
    sim::Picture picture(image.width * kZoom, image.height * kZoom);
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) picture.at(x, y) = static_cast<uint8_t>(greyAt(x / kZoom, y / kZoom));
    }
    return picture;
}

void plot(sim::Picture& picture, Point at) {
    // Marks near the border reach outside the picture, and those parts are dropped here, so the
    // drawing functions need no checks of their own.
    if (picture.contains(at.x, at.y)) picture.at(at.x, at.y) = 0;
}

// Along the ridge whose Q7 normal is given.
void drawLine(sim::Picture& picture, Point pixel, Point normal, int from, int to) {
    // Turning the normal by a right angle gives the ridge: a normal of (127, 0) puts step 4 at (0,
    // -4). The steps are pixels of the enlarged picture, so only the starting point is multiplied
    // by the zoom.
    for (int i = from; i <= to; ++i) plot(picture, pixel * kZoom + Point{normal.y * i / 127, -normal.x * i / 127});
}

void drawSquare(sim::Picture& picture, Point pixel, int radius) {
    // The radius counts enlarged pixels too: 1 gives a dot of 3 by 3, and 4 a square of 9 by 9.
    for (int y = -radius; y <= radius; ++y) {
        for (int x = -radius; x <= radius; ++x) plot(picture, pixel * kZoom + Point{x, y});
    }
}

class StageWriter final : public m3::ExtractionObserver {
public:
    explicit StageWriter(std::filesystem::path folder) : folder_(std::move(folder)) {}

    void onWorkingImage(const m3::WorkingImage& image) override {
        image_ = image;
        write("1-working", zoomed(image, image));
    }

    void onOrientation(const m3::OrientationField& field, const m3::BlockMask& mask) override {
        sim::Picture picture = zoomed(image_, [&](int x, int y) {
            // Halving leaves room to lift the blocks inside the mask by 128: a grey of 200 shows
            // as 100 outside it and 228 inside.
            return image_(x, y) / 2 + (mask(x / m3::kBlockSize, y / m3::kBlockSize) ? 128 : 0);
        });
        for (int row = 0; row < mask.height; ++row) {
            for (int column = 0; column < mask.width; ++column) {
                // An odd number of half blocks leads to the middle of a block: column 2 gives five
                // halves, the middle of the third block.
                drawLine(picture, Point{2 * column + 1, 2 * row + 1} * (m3::kBlockSize / 2), field.at(column, row), -4,
                         4);
            }
        }
        write("2-orientation", picture);
    }

    void onPhaseImage(const m3::WorkingImage& phase) override {
        write("3-phase", zoomed(phase, phase));
        // The lighter copy starts at grey 128, so the marks, drawn in 0, stand out from the
        // darkest ridge.
        features_ = zoomed(phase, [&](int x, int y) { return 128 + phase(x, y) / 2; });
    }

    // The smaller eigenvalue: dark where the ridges are not parallel.
    void onTensors(const m3::TensorField& tensors) override {
        write("4-corners", zoomed(image_, [&](int x, int y) {
                  // The tensor field has its own origin, so an image position is shifted before it
                  // is looked up.
                  const auto [xx, xy, yy] = tensors.at(Point{x, y} - m3::TensorField::kToImage);
                  // For xx = 5000, yy = 3000 and xy = 0 this is (8000 - 2000) / 2 = 3000, which is
                  // drawn as 255 - 150 = 105. From 5100 upwards the result is black.
                  const double smaller = (xx + yy - std::hypot(xx - yy, 2 * xy)) / 2;
                  return 255 - std::clamp(static_cast<int>(smaller / 20), 0, 255);
              }));
    }

    void onCandidate(Point position, m3::Angle) override { drawSquare(features_, position, 1); }

    // Candidates are dots, and minutiae squares with a tail.
    void onMinutiae(const m3::Minutiae& minutiae) override {
        for (const m3::MinutiaRecord& minutia : minutiae) {
            drawSquare(features_, minutia.position, 4);
            // Starting at 0 draws the line to one side of the position, so that it shows a
            // direction and not just an axis.
            drawLine(features_, minutia.position, m3::unitVectorQ7(minutia.angle), 0, 24);
        }
        write("5-features", features_);
    }

private:
    // The engine sees a print upside down.
    void write(const std::string& stage, const sim::Picture& picture) const {
        // Flipping a copy at the very end turns the marks together with the print, and leaves the
        // canvas in the engine's orientation. In a picture 300 high, row 0 comes from row 299.
        sim::Picture upright = picture;
        for (int y = 0; y < picture.height; ++y) {
            for (int x = 0; x < picture.width; ++x) upright.at(x, y) = picture.at(x, picture.height - 1 - y);
        }
        const std::filesystem::path file = folder_ / ("m3-" + stage + ".pgm");
        writeStagePicture(file, upright);
    }

    std::filesystem::path folder_;
    m3::WorkingImage image_;
    sim::Picture features_;
};

}  // namespace

void writeM3Stages(const sim::Picture& picture, const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    StageWriter writer(folder);
    m3::EngineContext context{};
    // The engine gets a plain pointer, so the writer must outlive the extraction.
    context.params.extraction.observer = &writer;
    // The height goes before the width here, unlike in the picture's constructor.
    const ImagePtr image = *ksrImageObjectCreate(picture.pixels, picture.height, picture.width, 0);
    // The observer writes during the extraction, so the stages reached before a failure are
    // already in the folder.
    if (!m3AdapterExtract(context, *image, m3::kForMatching).ok())
        throw std::runtime_error("engine M3 finds no fingerprint");
}

}  // namespace ksr::accuracy
