/*
 * Runs the whole extraction in one buffer, which holds the image, the orientation field and the
 * block mask one after the other. Both entry points check their arguments and read the record,
 * then call extract, with either a buffer of their own or the record itself. There the resolution
 * is normalised, layOut divides the buffer, and runExtraction takes the stages in a fixed order,
 * since each works on what earlier ones left in the buffer. The minutiae are then placed in the
 * feature window, and views with too little content are refused.
 */
#include "mss/matchers/ksrqz/extract/extractor.h"

#include <memory>

#include "mss/matchers/ksrqz/extract/block_orientation.h"
#include "mss/matchers/ksrqz/extract/detection.h"
#include "mss/matchers/ksrqz/extract/feature_window.h"
#include "mss/matchers/ksrqz/extract/frequency_enhancement.h"
#include "mss/matchers/ksrqz/extract/orientation_smoothing.h"
#include "mss/matchers/ksrqz/extract/phase_image.h"
#include "mss/matchers/ksrqz/extract/resolution.h"
#include "mss/matchers/ksrqz/extract/ridge_trace.h"
#include "mss/matchers/ksrqz/extract/segmentation.h"

namespace ksr::m3 {
namespace {

constexpr size_t kWorkingBufferSize = 128000;
constexpr int kLowestInPlaceResolution = 362;
constexpr uint8_t kExtractedViewAttribute = 70;

// What the stages work on.
struct ExtractorState {
    ByteSpan buffer;
    WorkingImage image;
    OrientationField field;
    BlockMask mask;
};

// The field follows the image, and the mask follows the field. The frequency enhancement overwrites the field, but
// must spare the mask.
std::optional<ExtractorState> layOut(ByteSpan buffer, const WorkingImage& image, uint32_t flags) {
    const int columns = image.width / kBlockSize;
    const int rows = image.height / kBlockSize;
    const size_t blocks = columns * rows;
    const size_t enhancementRoom = flags & kFrequencyEnhancement ? kEnhancementRows * image.width : 0;
    // Example: 1000 blocks without frequency enhancement need 2000 bytes for the field, so the
    // mask takes bytes 2000 to 2999 after the image. With enhancement the mask moves further back
    // if the enhancement needs more room than the field.
    const size_t maskStart = image.size() + std::max(2 * blocks, enhancementRoom);
    // Has to come before the spans below are formed, as they rely on the buffer being large
    // enough.
    if (!fitsWithin(maskStart, blocks, buffer.size())) return std::nullopt;

    // One signed byte per component: all x values come first, then all y values.
    const std::span<int8_t> vectors(reinterpret_cast<int8_t*>(&buffer[image.size()]), 2 * blocks);
    const OrientationField field{{vectors.first(blocks), columns, rows}, {vectors.last(blocks), columns, rows}};
    return ExtractorState{buffer, image, field, {buffer.subspan(maskStart, blocks), columns, rows}};
}

Minutiae runExtraction(const ExtractorState& state, TensorField& tensors, uint32_t flags,
                       const ExtractionParams& params) {
    // Stands in when the caller gave no observer, so the stages can report without testing for
    // null.
    ExtractionObserver nobody;
    ExtractionObserver& observer = params.observer ? *params.observer : nobody;
    const auto& [buffer, image, field, mask] = state;

    estimateBlockOrientation(image, field);
    segmentForeground(field, mask);
    if (flags & kFrequencyEnhancement) {
        enhanceInFrequencyDomain(image, buffer);
        // The enhancement has overwritten the field, so it is estimated again, now from the
        // enhanced image. The mask stays as segmented before the enhancement.
        estimateBlockOrientation(image, field);
    }
    observer.onWorkingImage(image);

    smoothOrientation(field, mask);
    observer.onOrientation(field, mask);

    // Works in place: from here on the image holds phase, which is what the tensors, the detection
    // and the refinement read.
    steerPhaseImage(image, field);
    observer.onPhaseImage(image);

    tensors.compute(image);
    observer.onTensors(tensors);

    Minutiae minutiae = detectMinutiae(image, tensors, params, observer);
    // Comes after the selection, so only minutiae that were kept are traced, and their places in
    // the list stay the same.
    if (flags & kRefineDirections) {
        for (MinutiaRecord& minutia : minutiae) minutia.angle = refineAngle(image, minutia.position, minutia.angle);
    }
    observer.onMinutiae(minutiae);
    return minutiae;
}

Outcome<FeatureSet> extract(const ExtractionParams& params, const FingerImage& source, ByteSpan buffer, Purpose purpose,
                            uint32_t flags) {
    // Allocated before the buffer is written to, so that running out of memory here leaves a
    // caller's record as it was.
    const auto tensors = std::make_unique_for_overwrite<TensorField>();
    const Outcome<NormalisedImage> working = normaliseResolution(source, buffer);
    M3_TRY(working.status());
    const std::optional<ExtractorState> state = layOut(buffer, working->image, flags);
    if (!state) return Status::kBadImageRecord;

    FingerView view = placeInFeatureWindow(runExtraction(*state, *tensors, flags, params), state->mask, *working);
    // Either shortage is enough to refuse. With the defaults, 4 minutiae on an area of 11000 just
    // pass.
    if (view.minutiae.size() < params.minimumMinutiae || view.foregroundArea < params.minimumArea) {
        return Status::kTooLittleFingerprint;
    }
    // Keeps only the bits of known purposes.
    view.purpose = purpose & kForEverything;
    view.sensorKind = source.sensorKind;
    view.viewAttribute = kExtractedViewAttribute;
    view.version = EngineVersion{};
    computeViewGeometry(view);
    return FeatureSet{view};
}

Outcome<FingerImage> checkAndRead(ByteView record, Format format, Purpose purpose, uint32_t flags) {
    // A purpose can be valid and still allow nothing, hence the second test.
    if (!isValidPurpose(purpose) || (purpose & kForEverything) == 0) return Status::kInvalidArgument;
    if ((flags & kPlainEnhancement) && (flags & kFrequencyEnhancement)) return Status::kInvalidArgument;
    return readImageRecord(record, format);
}

}  // namespace

Outcome<FeatureSet> m3ExtractFeatures(const EngineContext& context, ByteView record, Format format, Purpose purpose,
                                      uint32_t flags) {
    const Outcome<FingerImage> source = checkAndRead(record, format, purpose, flags);
    M3_TRY(source.status());
    // Freed on return, which is fine because the feature set is a value and refers to nothing in
    // it.
    Bytes buffer(kWorkingBufferSize);
    return extract(context.params.extraction, *source, buffer, purpose, flags);
}

Outcome<FeatureSet> m3ExtractFeaturesInPlace(const EngineContext& context, ByteSpan record, Format format,
                                             Purpose purpose, uint32_t flags) {
    const Outcome<FingerImage> source = checkAndRead(record, format, purpose, flags);
    M3_TRY(source.status());
    // Tested before extract starts to overwrite the record. Exactly 362 is accepted.
    if (source->resolution < kLowestInPlaceResolution) return Status::kBadImageRecord;
    return extract(context.params.extraction, *source, record, purpose, flags);
}

}  // namespace ksr::m3
