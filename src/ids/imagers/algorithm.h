// The reconstruction of one swipe, from decoded lines to the judged image; docs/imager.md describes the stages.
//
// It has no lock, and allocates nothing for a line.
#pragma once

#include <memory>

#include "ids/imagers/delay_search.h"
#include "ids/imagers/line_classifier.h"
#include "ids/imagers/swipe_image.h"

namespace ksr {

struct IrResult {
    uint32_t rows;  // the oldest first
    uint32_t columns;
    uint32_t quality;
    uint16_t swipeSpeed;
    SwipeMeasures measures;
};

class IrAlgorithmState {
public:
    IrAlgorithmState(IrSetup setup, ByteSpan imageArea, size_t rowCapacity, int readyRows);
    IrAlgorithmState(const IrAlgorithmState&) = delete;

    // Whether the line shows new skin and was accepted. Its samples may be cut to four bits in place. `sensorMotion` is
    // the sensor's own estimate, where it sends one.
    bool addLine(ByteSpan line, const std::optional<MotionEstimates>& sensorMotion = {});

    // From now on each line is older than all before it.
    void reverseOrder() { setup_.config.set(IrOption::kReverseOrder); }

    uint32_t acceptedLines() const { return measures_.acceptedLines; }

    // Makes the image. Call it once, after the last line.
    IrResult finish();

private:
    uint8_t gapBefore(uint16_t counter);
    bool showsNewSkin(ByteView samples, bool sensorSawNoMotion);
    bool followMotion(RowRecord& record, ByteSpan samples);
    void followStoredRows();
    void store(const RowRecord& record, ByteView samples);

    IrSetup setup_;
    SwipeImage image_;
    LineClassifier classifier_;
    DelaySearch search_;
    RowStore rows_;
    SwipeMeasures measures_;
    std::optional<uint16_t> lastCounter_;
    bool sensorTracks_ = false;
    std::array<uint8_t, kMostSamples> searched_{};  // a line as the delay search sees it
};

// `imageArea` must outlive the state. `memorySize` is the budget for the lines of a swipe, of which the image area
// counts as a further part. `readyRows` is for IrOption::kReadyImage.
//
// PAL_STATUS_SIZE_MISMATCH when the area or the budget is too small.
Result<std::unique_ptr<IrAlgorithmState>> irApiInit(IrSetup setup, ByteSpan imageArea, size_t memorySize,
                                                    int readyRows = 0);

}  // namespace ksr
