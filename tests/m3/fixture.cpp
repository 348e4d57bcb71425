/*
 * Builds the inputs that the tests share: a context made once, image records from pictures,
 * feature sets with or without a picture, and templates from feature sets. The helpers unwrap
 * results without checking them, so they are meant for input that has to succeed.
 */
#include "tests/m3/fixture.h"

#include <random>

#include "mss/m3_settings.h"
#include "pal/text.h"

namespace ksr::m3 {

// Built on the first call and then shared, so a test that needs other settings changes a copy.
const EngineContext& testContext() {
    static const EngineContext context = m3ContextFromSettings();
    return context;
}

Bytes hex(std::string_view digits) {
    std::string packed(digits);
    std::erase(packed, ' ');
    return palFromHex(packed).value();
}

KsrImage imageOf(const sim::Picture& picture, uint32_t resolution) {
    KsrImage image;
    image.rows = static_cast<uint32_t>(picture.height);
    image.columns = static_cast<uint32_t>(picture.width);
    image.dataSize = image.rows * image.columns;
    image.horizontalResolution = image.verticalResolution = resolution;
    image.pixels = picture.pixels;
    return image;
}

Bytes ansiImageOf(const sim::Picture& picture, uint32_t resolution) {
    return *m3AdapterBuildFingerImageRecord(imageOf(picture, resolution));
}

FeatureSet featuresOf(const sim::Picture& picture) {
    return *m3AdapterExtract(testContext(), imageOf(picture), kForEverything);
}

FeatureSet strewnFeatures(uint32_t seed, size_t count) {
    std::mt19937 random(seed);
    // The standard fixes the output of mt19937 but not that of its distributions, so the plain
    // remainder gives the same minutiae for a seed on each platform.
    const auto below = [&](uint32_t limit) { return static_cast<int32_t>(random() % limit); };
    FingerView view;
    while (view.minutiae.size() < count) {
        // Braces evaluate from left to right, which keeps the draws in order.
        view.minutiae.append({{below(kWindowWidth), below(kWindowHeight)},
                              wrapAngle(below(kFullTurn)),
                              static_cast<uint8_t>(80 + below(120))});
    }
    view.foreground.fill(mapRowSpanning(0, kMapColumns - 1));
    view.purpose = kForEverything;
    // Comes last because it derives its values from the minutiae.
    computeViewGeometry(view);
    return {view};
}

Template templateOf(std::initializer_list<FeatureSet> views) {
    Template made;
    for (const FeatureSet& features : views) made.views.append(features.view);
    return made;
}

Bytes patched(ByteView record, size_t offset, std::string_view digits) {
    Bytes copy = copyOf(record);
    storeBytes(copy, offset, hex(digits));
    return copy;
}

}  // namespace ksr::m3
