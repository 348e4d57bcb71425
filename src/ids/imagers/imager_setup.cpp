// From the settings and what the sensor said of itself to a context that is ready for lines.
#include "ids/imagers/imager.h"
#include "ksr/image.h"
#include "pal/settings.h"

namespace ksr {
namespace {

constexpr uint32_t kSmallestImage = 68608;
constexpr uint32_t kUsualImage = 86016;
constexpr uint32_t kSmallestMemory = 0x6800;
// Of a capture that nothing ends but its budget.
constexpr uint32_t kLinesWithoutFingerDetection = 6000;
constexpr size_t kMostAreaRows = 420;

constexpr DwordSetting kImagerType{kImagerKey, "IRType", 0};
constexpr DwordSetting kImageSize{kImagerKey, "ReconstructImageSize", kUsualImage};
constexpr DwordSetting kMemorySize{kImagerKey, "PersistentMemSize", 0x30000};
constexpr DwordSetting kConfigWord{kImagerKey, "CfgInfo", IrConfig::kDefaultWord};
constexpr DwordSetting kSwipeDirection{kSwipeKey, "SwipeDirection", 2};

// In a replay, id 91 is looked up as 59; a live capture with 91 is looked up as it is.
const FlexParamRecord* flexRecordFor(const ImagerCreateParams& params) {
    constexpr uint32_t kRecordedOnly = 91;
    constexpr uint32_t kItsTwin = 59;
    return irFlexParamsFind(params.replay && params.flexId == kRecordedOnly ? kItsTwin : params.flexId);
}

// Two passes put the main row's positions, those below pixelCount, before the others and keep the
// layout's order within each row. With a pixelCount of 4, the positions 5, 0, 4, 1 become 0, 1, 5,
// 4.
std::vector<uint16_t> readOrderOf(const IrLineLayout& layout, size_t pixelCount) {
    std::vector<uint16_t> order;
    for (const bool mainRow : {true, false}) {
        for (const auto& entry : layout.entries) {
            if ((entry.position < pixelCount) == mainRow) order.push_back(entry.position);
        }
    }
    return order;
}

void applyModelQuirks(IrSetup& setup, const IrLineLayout& layout) {
    switch (setup.flex().flexId) {
        // Model 32 also gets the read order of 72 and 98.
        case 32: setup.config.set(IrOption::kSmoothLines); [[fallthrough]];
        case 72:
        case 98: setup.geometry.readOrder = readOrderOf(layout, setup.flex().pixelCount()); break;
        case 128:  // sends plain greys, with the baseline taken off already
            setup.geometry.mirrored = true;
            setup.config.clear(IrOption::kLineBaseline);
            setup.config.clear(IrOption::kImageBaseline);
            setup.config.clear(IrOption::kImageAnalog);
            setup.config.set(IrOption::kFourBitLines);
            break;
    }
}

// From the lines taken just before the capture, or failing that from those taken ahead of time.
void rebuildBaseline(const FlexParamRecord& flex, ImagerCreateParams& params) {
    ScsBaselineSet& set = params.baselines;
    const auto computeFrom = [&](ScsDataBlock& block) {
        palTolerate(irBaselineCompute(flex, params.registers, params.capture.bitDepth, block, params.baselineVariance,
                                      set.derived));
    };
    if (!set.lines.data.empty()) computeFrom(set.lines);
    // The earlier block is tried only if the first is not usable after its own attempt. A failure
    // of either is tolerated, as start checks the derived baseline and flags the image.
    if (!set.lines.usable() && !set.prepared.data.empty()) computeFrom(set.prepared);
}

// Empty unless the block is a whole line of that sensor.
ByteView baselineSamplesOf(const ScsDataBlock& derived, const FlexParamRecord& flex) {
    if (!derived.usable()) return {};
    return ByteReader(derived.data).skip(kLineHeaderSize).bytes(flex.sampleCount());
}

Result<ImagePtr> blankImage(ImagePtr image, const FlexParamRecord& flex) {
    // An image that was handed in keeps its buffer and detail record; only a missing or empty one
    // is replaced. Its rows, size and pixels are cleared, since after markReady getImage hands it
    // back without process having filled it.
    if (!image || image->pixels.empty()) {
        PAL_TRY_ASSIGN(image, ksrImageObjectCreate(std::max(kImageSize.read(), kSmallestImage)));
    }
    image->rows = image->dataSize = image->quality = 0;
    image->horizontalResolution = image->verticalResolution = flex.resolution;
    std::ranges::fill(image->pixels, 0);
    return image;
}

}  // namespace

ImagerOps irDliRTImagerInit() {
    return {.kind = kLinesWithoutFingerDetection,
            .imageSize = std::clamp(kImageSize.read(), kSmallestImage, kUsualImage)};
}

Result<ImagerOps> idsImagerSelect(uint32_t flexId) {
    uint32_t type = kImagerType.read();
    // A setting other than 0 wins over the sensor's record. With 0 and an unknown sensor the type
    // stays 0.
    if (const FlexParamRecord* flex = irFlexParamsFind(flexId); flex && type == 0) type = flex->imagerType;
    if (type != kReconstructingImager) return palFail(PAL_STATUS_NOT_SUPPORTED);
    return irDliRTImagerInit();
}

uint32_t irDliRTReadSwipeDirection() { return kSwipeDirection.read(); }

Result<std::unique_ptr<ReconstructionContext>> irContextCreate(ImagerCreateParams params) {
    const FlexParamRecord* flex = flexRecordFor(params);
    if (!flex || params.registers.view.empty()) return palFail(PAL_STATUS_NULL_ARGUMENT);
    PAL_TRY_ASSIGN(IrLineLayout layout, irLayoutBuild(*flex, params.registers, params.capture.bitDepth));

    std::unique_ptr<ReconstructionContext> context(new ReconstructionContext(*flex, std::move(layout), params));
    PAL_TRY(context->start(params));
    return context;
}

// Members are initialised in their order of declaration, and framer_ reads rawLineSize_ and
// layout_, so both must stay declared before it. It has to read the member, as the layout
// parameter has been moved from by then.
ReconstructionContext::ReconstructionContext(const FlexParamRecord& flex, IrLineLayout layout,
                                             const ImagerCreateParams& params)
    : flex_(flex),
      layout_(std::move(layout)),
      rawLineSize_(params.capture.lineSize),
      framer_(rawLineSize_, params.imagerParams[0] != 0 ? layout_.bitsPerPixel : 0),
      line_(irDecodedLineSize(flex)) {}

PalStatus ReconstructionContext::start(ImagerCreateParams& params) {
    PAL_TRY_ASSIGN(lineInfoMode_, lineInfoModeOf(params.capture));
    PAL_TRY_ASSIGN(image_, blankImage(std::move(params.image), flex_));
    if (params.replay) {
        rebuildBaseline(flex_, params);
    } else {
        // A setting above 2 counts as 2, which keeps the cast to the values 0 to 2. A replay skips
        // this and stays at kEither.
        direction_ = static_cast<IrDirection>(std::min(irDliRTReadSwipeDirection(), uint32_t{2}));
    }
    baselineVariance_ = params.baselineVariance;

    const bool overridden = params.configurationOverride < 0;
    // Only a negative override counts, and its bits become the configuration word: -1 sets all 32
    // of them.
    IrSetup setup{
        .config = IrConfig(overridden ? static_cast<uint32_t>(params.configurationOverride) : kConfigWord.read()),
        .geometry = {&flex_, params.capture.lineTime, layout_.readsBackwards()},
        .direction = direction_};
    // Comes before the baseline is made, which takes the geometry that this may have changed.
    applyModelQuirks(setup, layout_);
    setup.baseline = IrBaseline::from(baselineSamplesOf(params.baselines.derived, flex_), setup.geometry);
    if (!setup.baseline.plausible) image_->quality = quality_ = KSR_IMAGE_QUALITY_NO_BASELINE;

    // At most 420 rows are used: with 144 pixels in a row that is 60480 bytes, less than
    // kSmallestImage. A smaller buffer is used whole.
    const ByteSpan area =
        ByteSpan(image_->pixels).first(std::min(image_->pixels.size(), flex_.pixelCount() * kMostAreaRows));
    PAL_TRY_ASSIGN(algorithm_, irApiInit(std::move(setup), area, std::max(kMemorySize.read(), kSmallestMemory)));

    // Set last, so a creation that fails earlier sends no events. If kCreated itself fails, the
    // context is destroyed with the callback in place, and kDestroyed follows.
    onEvent_ = std::move(params.onEvent);
    return notify(IrContextEvent::Code::kCreated);
}

}  // namespace ksr
