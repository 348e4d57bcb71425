#include "ids/imagers/algorithm.h"

#include "ids/imagers/analog.h"
#include "ids/imagers/post_process.h"
#include "ids/imagers/quality.h"
#include "ids/imagers/reconstruct.h"

namespace ksr {
namespace {

// The auxiliary row is needed only until the delay is known.
size_t storedSamples(const IrSetup& setup) {
    return setup.has(IrOption::kDeferredSearch) ? setup.flex().sampleCount() : setup.flex().pixelCount();
}

// A low-pass that leaves the first and the last sample alone.
void smooth(ByteSpan samples) {
    for (size_t i = 1; i + 1 < samples.size(); ++i) {
        const int previous = samples[i - 1];
        const int sharpened = samples[i] + (samples[i] - previous) * 200 / 512;
        samples[i] = clampToGrey((sharpened * 160 + previous * 352 + 256) / 512);
    }
}

// Makes the two rows of a line comparable.
void condition(const IrSetup& setup, ByteSpan samples, bool takeBaselineOff) {
    const FlexParamRecord& flex = setup.flex();
    const ByteSpan auxiliary = samples.subspan(flex.pixelCount());
    if (setup.geometry.auxiliaryInverted()) {
        for (uint8_t& sample : auxiliary) sample = kWhite - sample;
    }
    if (takeBaselineOff) {
        const size_t first = flex.referenceOffset - kLargestShift;
        setup.baseline.subtractFrom(samples, first,
                                    std::min(kWindowSize + 2 * kLargestShift, flex.pixelCount() - first));
        setup.baseline.subtractFrom(samples, flex.pixelCount(), auxiliary.size());
    }
    if (setup.has(IrOption::kLineAnalog)) restoreLine(setup, samples);
    if (setup.has(IrOption::kSmoothLines)) {
        smooth(samples.first(flex.pixelCount()));
        smooth(auxiliary);
    }
}

// What a ready image is taken to have come from.
SwipeMeasures flawlessSwipe(int rows, IrDirection direction) {
    return {.direction = direction,
            .acceptedLines = static_cast<uint32_t>(rows),
            .delays = {.segmentCount = 10},
            .meanDelay = kNominalDelay,
            .newerHalfMeanDelay = kNominalDelay,
            .score = 100};
}

}  // namespace

Result<std::unique_ptr<IrAlgorithmState>> irApiInit(IrSetup setup, ByteSpan imageArea, size_t memorySize,
                                                    int readyRows) {
    constexpr size_t kSmallestArea = 68608;
    constexpr size_t kSmallestPackedArea = 35624;
    // The parts of the budget that hold no rows.
    constexpr size_t kSearchMemory = 8532;
    constexpr size_t kInterpolationMemory = 20000;

    const bool packed = setup.has(IrOption::kPackedRows);
    const size_t reserved = kSearchMemory + (setup.has(IrOption::kEarlyInterpolation) ? kInterpolationMemory : 0);
    if (imageArea.size() < (packed ? kSmallestPackedArea : kSmallestArea) || memorySize < reserved ||
        static_cast<size_t>(readyRows) > imageArea.size() / setup.flex().pixelCount()) {
        return palFail(PAL_STATUS_SIZE_MISMATCH);
    }
    const size_t rowSize = RowStore::rowSize(storedSamples(setup), packed);
    const size_t capacity = (memorySize - reserved) / rowSize + imageArea.size() / rowSize;
    return std::make_unique<IrAlgorithmState>(std::move(setup), imageArea, capacity, readyRows);
}

IrAlgorithmState::IrAlgorithmState(IrSetup setup, ByteSpan imageArea, size_t rowCapacity, int readyRows)
    : setup_(std::move(setup)),
      image_{imageArea, static_cast<int>(setup_.flex().pixelCount())},
      classifier_(setup_.flex().pixelCount(), setup_.has(IrOption::kFourBitLines)),
      search_(setup_),
      rows_(rowCapacity, storedSamples(setup_), setup_.has(IrOption::kPackedRows)) {
    if (setup_.has(IrOption::kReadyImage)) {
        image_.origins.resize(static_cast<size_t>(readyRows));
    } else {
        std::ranges::fill(imageArea, kWhite);
    }
}

bool IrAlgorithmState::addLine(ByteSpan line, const std::optional<MotionEstimates>& sensorMotion) {
    const LineHeader header = LineHeader::parse(line);
    const ByteSpan samples = mutableSlice(line, kLineHeaderSize, setup_.flex().sampleCount());
    RowRecord record{header.counter, gapBefore(header.counter), sensorMotion.has_value(),
                     sensorMotion.value_or(MotionEstimates{})};
    sensorTracks_ |= record.estimated;

    if (setup_.has(IrOption::kFourBitLines)) keepUpperFourBits(samples);
    if (!showsNewSkin(samples, header.noMotion)) return false;
    if (++measures_.acceptedLines == 1) measures_.firstCounter = header.counter;
    if (setup_.has(IrOption::kDeferredSearch) || followMotion(record, samples)) store(record, samples);
    return true;
}

uint8_t IrAlgorithmState::gapBefore(uint16_t counter) {
    constexpr int kLongestGap = 253;

    const int step = counter - lastCounter_.value_or(counter);
    lastCounter_ = counter;
    return step > 1 && step <= kLongestGap ? static_cast<uint8_t>(step) : 0;
}

bool IrAlgorithmState::showsNewSkin(ByteView samples, bool sensorSawNoMotion) {
    if (sensorTracks_ || setup_.has(IrOption::kKeepStillLines)) return true;

    const LineVerdict verdict = classifier_.classify(samples.first(setup_.flex().pixelCount()), sensorSawNoMotion);
    if (repeatsLastLine(verdict) && setup_.has(IrOption::kAverageStillLines) && rows_.size() > 0) {
        rows_.averageInto(setup_.has(IrOption::kReverseOrder) ? rows_.size() - 1 : 0, samples);
    }
    return verdict == LineVerdict::kAccepted;
}

// Whether the line is worth a row. The row keeps what the search saw, except the baseline where the image takes it
// off as a whole: taken off twice, it would print its own negative into the columns around the reference window.
bool IrAlgorithmState::followMotion(RowRecord& record, ByteSpan samples) {
    const bool lineBaseline = setup_.has(IrOption::kLineBaseline);
    if (lineBaseline && setup_.has(IrOption::kImageBaseline)) {
        const ByteSpan searched = ByteSpan(searched_).first(samples.size());
        storeBytes(searched, 0, samples);
        condition(setup_, searched, true);
        condition(setup_, samples, false);
        search_.addLine(record, searched);
    } else {
        condition(setup_, samples, lineBaseline);
        search_.addLine(record, samples);
    }
    return setup_.has(IrOption::kStoreEveryLine) || search_.isTracking(record);
}

void IrAlgorithmState::store(const RowRecord& record, ByteView samples) {
    if (setup_.has(IrOption::kReverseOrder)) {
        rows_.addOldest(record, samples);
    } else {
        rows_.addNewest(record, samples);
    }
}

// Each row goes round the ring once, from its oldest end to its newest.
void IrAlgorithmState::followStoredRows() {
    Bytes samples(setup_.flex().sampleCount());
    for (size_t left = rows_.size(); left > 0; --left) {
        RowRecord record = rows_.record(rows_.size() - 1);
        rows_.read(rows_.size() - 1, samples);
        rows_.dropOldest(1);
        if (followMotion(record, samples)) rows_.addNewest(record, samples);
    }
}

IrResult IrAlgorithmState::finish() {
    if (setup_.has(IrOption::kReadyImage)) {
        measures_ = flawlessSwipe(image_.rows(), setup_.direction);
    } else {
        if (setup_.has(IrOption::kDeferredSearch)) followStoredRows();
        measures_.direction = search_.direction();
        irReconstruct(setup_, rows_, image_, measures_);
    }
    irPostProcess(setup_, image_, measures_);

    auto columns = static_cast<uint32_t>(image_.columns);
    if (setup_.has(IrOption::kPackedImage)) {
        columns = (columns + 1) / 2;
        for (int y = 0; y < image_.rows(); ++y) {
            packFourBits(image_.row(y), image_.area.subspan(static_cast<size_t>(y) * columns));
        }
    }
    return {static_cast<uint32_t>(image_.rows()), columns, irQualityCompute(setup_, image_.rows(), measures_),
            irSwipeSpeed(setup_.geometry, measures_.meanDelay), measures_};
}

}  // namespace ksr
