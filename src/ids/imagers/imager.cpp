/*
 * Cuts the sensor's stream into lines, decodes them and feeds them to the algorithm until the
 * swipe ends, then turns the result into an image. The state only moves forward, from collecting
 * to swipe over to ready: addData or addDataEx ends the collecting, process makes the image once,
 * and getImage gives it away. Both ways in share line_, which holds the last decoded line, so a
 * line must be fed before the next is decoded.
 */
#include "ids/imagers/imager.h"

#include "pal/clock.h"

namespace ksr {
namespace {

using Code = IrContextEvent::Code;

// The offset of the last line that begins in `data`; 0 when there is none.
size_t lastLineStart(ByteView data) {
    // A marker at offset 0 gives 0 as well; addDataEx then finds no whole line before it and
    // decodes nothing.
    for (size_t end = data.size(); end >= 2; --end) {
        if (data[end - 2] == kLineMarker && data[end - 1] == kDataLineTag) return end - 2;
    }
    return 0;
}

// The last word of an image's detail record counts the milliseconds that making the image took.
void addProcessingTime(KsrImage& image, Millis elapsed) {
    constexpr size_t kProcessingTimeAt = sizeof(ImageDetailRecord) - sizeof(uint32_t);
    if (image.detail) storeU32(*image.detail, kProcessingTimeAt, loadU32(*image.detail, kProcessingTimeAt) + elapsed);
}

}  // namespace

ReconstructionContext::~ReconstructionContext() {
    palTolerate(palGuarded([this] { return notify(Code::kDestroyed); }));
}

Result<bool> ReconstructionContext::addData(ByteView chunk, bool last) {
    if ((chunk.empty() && !last) || rawLineSize_ == 0 || rawLineSize_ > LineFramer::kLongestLine) {
        return palFail(PAL_STATUS_INVALID_PARAMETER);
    }
    while (!fingerHasLeft_ && state_ != State::kReady) {
        const auto raw = framer_.next(chunk);
        if (!raw) break;
        if (!decode(*raw)) continue;
        palTolerate(notify(Code::kLineDecoded, line_));
        // Fed before the lift detector is asked, so that acceptedLines() already reflects this
        // line.
        const bool accepted = feed(*raw);
        const ByteView pixels = slice(line_, kLineHeaderSize, flex_.pixelCount());
        fingerHasLeft_ = liftDetector_.fingerHasLeft(pixels, accepted, algorithm_->acceptedLines());
    }
    if (!last && !fingerHasLeft_) return false;

    // A failure here returns before endSwipe, so this call does not mark the swipe as over.
    PAL_TRY(notify(Code::kSwipeEnded));
    PAL_TRY(notify(Code::kSwipeClosed));
    endSwipe();
    return true;
}

PalStatus ReconstructionContext::addDataEx(ByteView stored, bool last) {
    constexpr size_t kStoredLineSize = 144;

    if (state_ == State::kReady) return PAL_STATUS_SUCCESS;
    algorithm_->reverseOrder();

    // Only the last line's place is certain: the flash is a ring, and the first may be cut anywhere.
    size_t offset = lastLineStart(stored);
    // For a last line at offset 1000 there is room for 6 lines. They are read from 856 down to
    // 136, and the 136 bytes before that are too few for a line. Filling from the end puts the
    // oldest first, and lines that fail to decode leave unused room only at the front.
    Bytes decoded(offset / kStoredLineSize * line_.size());
    size_t unfilled = decoded.size();
    while (offset >= kStoredLineSize) {
        offset -= kStoredLineSize;
        const ByteView raw = stored.subspan(offset, kStoredLineSize);
        if (!decode(raw)) continue;
        unfilled -= line_.size();
        storeBytes(decoded, unfilled, line_);
        feed(raw);
    }
    if (last) endSwipe();

    palTolerate(notify(Code::kBufferReceived, stored));
    palTolerate(notify(Code::kBufferDecoded, ByteView(decoded).subspan(unfilled)));
    return PAL_STATUS_SUCCESS;
}

PalStatus ReconstructionContext::process() {
    if (state_ == State::kCollecting) return PAL_STATUS_SUCCESS;
    // Runs once, as the state becomes kReady below and later calls only report completion. After
    // markReady it is skipped too, and the image stays blank.
    if (state_ == State::kSwipeOver) {
        const Millis start = palTimeGetMs();
        const IrResult result = algorithm_->finish();
        image_->rows = result.rows;
        image_->columns = result.columns;
        image_->dataSize = result.rows * result.columns;
        image_->swipeSpeed = result.swipeSpeed;
        image_->quality = quality_ = result.quality;
        direction_ = result.measures.direction;
        state_ = State::kReady;
        addProcessingTime(*image_, palTimeSince(start));
    }
    return KSR_STATUS_IMAGE_COMPLETE;
}

Result<ImagePtr> ReconstructionContext::getImage() {
    if (state_ != State::kReady || !image_) return palFail(PAL_STATUS_FAILED);
    ksrImageFlipVertical(*image_);
    return std::move(image_);
}

bool ReconstructionContext::decode(ByteView raw) {
    return irDecodeLine(raw, line_, layout_, {.useLayoutDepth = flex_.selector == DecodingSelector::kSequenceProgram});
}

// Whether the line, just decoded from `raw`, was accepted.
bool ReconstructionContext::feed(ByteView raw) {
    return algorithm_->addLine(line_, irDliRTReadLineInfo(lineInfoMode_, raw, flex_.sampleCount()));
}

void ReconstructionContext::endSwipe() {
    // A context that is ready must not fall back, or process would write to an image that getImage
    // may have moved out.
    if (state_ == State::kCollecting) state_ = State::kSwipeOver;
}

PalStatus ReconstructionContext::notify(Code code, ByteView data) const {
    return onEvent_ ? onEvent_({code, data}) : PAL_STATUS_SUCCESS;
}

}  // namespace ksr
