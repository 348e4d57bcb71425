/*
 * Draws the steps of an M1 extraction as numbered grey pictures. The callback given to the engine
 * numbers and writes the images it receives, and the same callback is called once more at the end
 * for the print with its features marked. Those features are read back from the finished template,
 * so the last picture shows what the template holds.
 */
#include "bench/accuracy/stages.h"

#include <string>

#include "mss/matchers/ksrm1/engine.h"
#include "mss/matchers/ksrm1/template_codec.h"

namespace ksr::accuracy {
namespace {

// A square with a tail in the feature's direction.
void mark(m1::Image& image, m1::Point at, int direction, int radius) {
    constexpr int kTail = 12;
    m1::forEachInWindow(image, at, radius, [&](m1::Point near) { image[near] = m1::kRidge; });
    // The line starts at the centre, so adding the radius leaves 12 pixels outside the square: a
    // radius of 2 makes it 14 long.
    m1::walkLine(at, m1::Rotation(direction).about(at, at + m1::Point{kTail + radius, 0}), [&](m1::Point on) {
        // A tail near the border can run off the image.
        if (image.contains(on)) image[on] = m1::kRidge;
    });
}

m1::Image annotated(const sim::Picture& picture, const m1::M1FeatureRecord& features) {
    m1::Image image(picture.width, picture.height);
    // Grey 0 becomes 128 and 255 stays 255, which keeps the print in the upper half of the range.
    // The output runs on from row 0, so the rows must follow one another in memory.
    std::ranges::transform(picture.pixels, image.row(0), [](uint8_t grey) { return 128 + grey / 2; });
    for (const m1::Minutia& minutia : features.minutiae) mark(image, minutia.at, minutia.direction, 2);
    for (const m1::SingularPoint& point : features.singularPoints) mark(image, point.at, point.direction, 5);
    return image;
}

}  // namespace

void writeM1Stages(const sim::Picture& picture, const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    int count = 0;
    const auto write = [&](std::string_view stage, const m1::Image& image) {
        ++count;
        // The leading zero makes the files sort in the order of the stages: 3 gives "03" and 12
        // gives "12".
        const std::string number = (count < 10 ? "0" : "") + std::to_string(count);
        const std::filesystem::path file = folder / ("m1-" + number + "-" + std::string(stage) + ".pgm");
        sim::Picture copy(image.width(), image.height());
        copy.pixels = copyOf(image.pixels());
        writeStagePicture(file, copy);
    };

    Bytes pixels = picture.pixels;
    const m1::Extraction extraction = m1::m1Extract(picture.width, picture.height, pixels, m1::kResolution, {}, write);
    const std::optional<m1::M1FeatureRecord> features = m1::m1ReadTemplate(extraction.bytes);
    // The stage pictures written before this point stay in the folder.
    if (!features) throw std::runtime_error("engine M1 takes no picture of that size");
    write("features", annotated(picture, *features));
}

}  // namespace ksr::accuracy
