/*
 * Runs the stages that turn a grey picture into a feature record. The picture is replaced from
 * stage to stage: denoised, smoothed along the flow, binarised and, if the parameters ask for it,
 * smoothed and binarised once more, before a separate skeleton is thinned from it. The flow is
 * read from a copy with evened contrast, and the mask from the flow. The members carry these
 * results from one stage to the next, so the calls in run() must keep their order.
 */
#include "mss/matchers/ksrm1/extract/pipeline.h"

#include "mss/matchers/ksrm1/extract/binarisation.h"
#include "mss/matchers/ksrm1/extract/block_orientation.h"
#include "mss/matchers/ksrm1/extract/bridging.h"
#include "mss/matchers/ksrm1/extract/cleaning.h"
#include "mss/matchers/ksrm1/extract/directional_smoothing.h"
#include "mss/matchers/ksrm1/extract/filters.h"
#include "mss/matchers/ksrm1/extract/foreground.h"
#include "mss/matchers/ksrm1/extract/repair.h"
#include "mss/matchers/ksrm1/extract/singular_points.h"
#include "mss/matchers/ksrm1/extract/thinning.h"
#include "mss/matchers/ksrm1/extract/validation.h"

namespace ksr::m1 {
namespace {

constexpr int kMaskGrowth = 5;
// In a picture more uncertain than this, weak texture is everywhere and would take true minutiae with it.
constexpr int kTextureTestUpTo = 95;

class Pipeline {
public:
    Pipeline(const Image& input, const ExtractionParameters& parameters, const StageObserver& observer)
        : input_(input), parameters_(parameters), observer_(observer) {}

    // Uses the object up: the features are moved out at the end, so it can run only once.
    PipelineResult run() && {
        denoise();
        findFlow(normalised());
        findFinger();
        enhance();
        binarise();
        repair();
        Image skeleton = thinned();
        findMinutiae(skeleton);
        return {std::move(features_), m1WhitenBackground(picture_, mask_), uncertainty_};
    }

private:
    void denoise() {
        picture_ = m1Mean3x3(input_);
        if (parameters_.smoothMore) picture_ = m1Mean3x3(picture_);
        show("denoised", picture_);
    }

    // Only the flow is read from this; the ridges come from the picture itself.
    Image normalised() const {
        Image even = m1NormaliseContrast(picture_, m1BoxMean(picture_, parameters_.localMeanRadius),
                                         parameters_.deviationRadius);
        even = m1Mean3x3(m1Mean3x3(even));
        if (parameters_.smoothMore) even = m1Mean3x3(even);
        show("normalised", even);
        return even;
    }

    void findFlow(const Image& even) {
        features_.map = m1FilterBlockOrientation(m1BlockOrientation(even, parameters_.blockContrastFloor),
                                                 parameters_.coherentBelow);
        flow_ = m1PixelOrientationField(even, parameters_);
        // The candidates come from the block map and are refined on the pixel field, so both must
        // have been computed by now.
        features_.singularPoints = m1RefineSingularPoints(flow_.orientation, m1FindSingularCandidates(features_.map));
        show("block-map", features_.map);
        show("orientation", flow_.orientation);
        show("uncertainty", flow_.uncertainty);
    }

    void findFinger() {
        mask_ = m1ForegroundMask(flow_.uncertainty, features_.singularPoints, parameters_.maskRadius,
                                 parameters_.orientedBelow);
        // Averaged before the mask grows or is filled, so that pixels added there do not shift the
        // mean that decides on the texture test.
        uncertainty_ = meanUncertainty(flow_.uncertainty, mask_);
        // Growing comes before filling: it can close the mouth of a bay, which then counts as a
        // hole and is filled.
        if (parameters_.growMask) mask_ = m1DilateMask(mask_, kMaskGrowth);
        if (parameters_.fillMaskHoles) mask_ = m1FillMaskHoles(mask_);
        // The test is made here as well, so that the whitened picture is not built when nobody
        // looks at it.
        if (observer_) show("finger", m1WhitenBackground(picture_, mask_));
    }

    void enhance() {
        picture_ = m1DirectionalSmooth(std::move(picture_), flow_.orientation);
        show("enhanced", picture_);
    }

    // The density is measured the first time, and kept.
    void binarise() {
        if (parameters_.binariseByDensity) {
            const LocalMeans means(picture_, parameters_);
            // The two-means picture serves only to measure the density. When repair() calls
            // binarise() again, the density is already there and is used as it stands, including
            // any rounding by smoothUnclearPlaces().
            if (density_.empty()) measureDensity(m1BinariseTwoMeans(picture_, means));
            picture_ = m1BinariseByDensity(picture_, means, density_, parameters_);
        } else {
            picture_ = m1BinariseLocalMean(picture_, parameters_.middleRadius);
        }
        show("binary", picture_);
    }

    void measureDensity(const Image& binary) {
        density_ = m1BoxMean(m1RidgeEdgeDensity(binary, flow_.orientation, mask_, parameters_.densityRadius),
                             parameters_.densitySmoothingRadius);
        show("density", density_);
    }

    // Works on the picture after its first binarisation. Smoothing gives it intermediate greys
    // again, so it has to be binarised a second time. Extra smoothing is wanted when either its
    // base or its gain is not 0, even if there are no repair passes.
    void repair() {
        const bool extraSmoothing = parameters_.extraSmoothingBase != 0 || parameters_.extraSmoothingGain != 0;
        if (parameters_.repairPasses == 0 && !extraSmoothing) return;
        picture_ = m1IteratedDirectionalSmooth(std::move(picture_), parameters_.repairRadius, parameters_.repairPasses);
        if (extraSmoothing) smoothUnclearPlaces();
        show("repaired", picture_);
        binarise();
    }

    void smoothUnclearPlaces() {
        // Replaces the flow that was read from the grey picture, so the minutiae are later
        // measured against this one. The mean in uncertainty_ is not updated and still describes
        // the first flow.
        flow_ = m1PixelOrientation(picture_, parameters_.extraSmoothingRadius, 0);
        const Image counts = m1SmoothingRepeatCounts(flow_.uncertainty, mask_, features_.singularPoints, parameters_);
        picture_ = m1RepeatDirectionalSmooth(std::move(picture_), flow_.orientation, counts);
        // From here on the density counts in steps of eight, which leans towards the wider windows.
        density_ = mapPixels([](uint8_t density) { return density / 8 * 8; }, density_);
    }

    Image thinned() {
        // The picture after this vote is the one whose quality is measured, which is thinned, and
        // which the caller receives as ridges. Bridging and cleaning change only the skeleton.
        picture_ = m1Majority3x3(picture_);
        features_.quality = m1BoundaryDensity(picture_, mask_);
        Image skeleton = m1Thin(picture_, parameters_.thinningPasses);
        show("thinned", skeleton);
        m1BridgeRidgeGaps(skeleton, mask_);
        show("bridged", skeleton);
        m1CleanSkeleton(skeleton, mask_);
        show("cleaned", skeleton);
        return skeleton;
    }

    void findMinutiae(Image& skeleton) {
        const ValidationTests tests{.facingPairs = parameters_.dropFacingPairs != 0,
                                    .texture = parameters_.testTexture && uncertainty_ <= kTextureTestUpTo};
        // Detections that are not valid are passed on too, since they still count as signs of
        // noise. Validation is given the input as it came, not the picture, which is binary by
        // now.
        features_.minutiae =
            m1ValidateMinutiae(m1DetectMinutiae(skeleton, flow_.orientation, mask_), input_, mask_, tests);
    }

    void show(std::string_view stage, const Image& picture) const {
        if (observer_) observer_(stage, picture);
    }

    // These three are references, so the caller's objects must outlive the Pipeline;
    // m1ExtractionPipeline sees to that by running a temporary within the call.
    const Image& input_;
    const ExtractionParameters& parameters_;
    const StageObserver& observer_;

    Image picture_;  // grey at first, binary in the end
    OrientationField flow_;
    Image mask_;
    // Empty until binarise() first needs it, which is how that method knows whether to measure.
    Image density_;
    int uncertainty_ = 0;
    M1FeatureRecord features_;
};

}  // namespace

PipelineResult m1ExtractionPipeline(const Image& input, const ExtractionParameters& parameters,
                                    const StageObserver& observer) {
    return Pipeline(input, parameters, observer).run();
}

}  // namespace ksr::m1
