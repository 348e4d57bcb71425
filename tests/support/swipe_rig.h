// An imager fed straight from a simulated sensor's front, with no device between them. Header-only: link ksr_imagers
// and ksr_sim_swipe.
#pragma once

#include "ids/imagers/imager.h"
#include "sim/swipe/swipe_sensor.h"

namespace ksr::test {

inline sim::Picture pictureOf(const KsrImage& image) {
    sim::Picture picture(static_cast<int>(image.columns), static_cast<int>(image.rows));
    picture.pixels = copyOf(image.picture());
    return picture;
}

class SwipeRig {
public:
    explicit SwipeRig(uint32_t flexId, uint32_t bitDepth = 8)
        : sensor(flexId, bitDepth), flexId_(flexId), bitDepth_(bitDepth), block_(sensor.registerBlock()) {}

    // The view is what sensor control would make of the block: a Pelmo chip's program without its header, or the
    // registers at the start of a Sorvix chip's block.
    SensorRegisters registers() const {
        constexpr size_t kProgramHeaderSize = 8;  // u32 address, u32 words
        constexpr size_t kSorvixRegisterBytes = 1408;
        const bool pelmo = irFlexParamsFind(flexId_)->selector == DecodingSelector::kSequenceProgram;
        return {block_, pelmo ? ByteView(block_).subspan(kProgramHeaderSize) : slice(block_, 0, kSorvixRegisterBytes)};
    }

    ScsDataBlock baselineLines(uint32_t count = 20) const {
        return {.elementCount = count, .elementSize = lineSize(), .data = sensor.bareLines(count)};
    }

    // As for a recorded capture. They point into the rig.
    ImagerCreateParams params() const {
        return {.flexId = flexId_,
                .capture = {.lineSize = lineSize(), .lineTime = sensor.lineTime(), .bitDepth = bitDepth_},
                .registers = registers(),
                .baselines = {.lines = baselineLines()},
                .replay = true};
    }

    // Throws when a step fails.
    static ImagePtr reconstruct(ImagerCreateParams params, ByteView stream) {
        const auto context = *irContextCreate(std::move(params));
        *context->addData(stream, true);
        context->process();
        return *context->getImage();
    }

    ImagePtr swipe(const sim::Picture& picture, const sim::Motion& motion = {}) const {
        return reconstruct(params(), sensor.swipe(picture, motion));
    }

    const sim::SwipeSensor sensor;

private:
    uint32_t lineSize() const { return static_cast<uint32_t>(sensor.lineSize()); }

    uint32_t flexId_;
    uint32_t bitDepth_;
    Bytes block_;
};

}  // namespace ksr::test
