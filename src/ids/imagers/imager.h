// The imager: the bytes that a sensor sends during a swipe go in, and an image with its quality flags comes out.
//
//     PAL_TRY_ASSIGN(const auto context, irContextCreate(params));
//     for (bool ended = false; !ended;) { ... PAL_TRY_ASSIGN(ended, context->addData(chunk, isLastChunk)); }
//     if (context->process() == KSR_STATUS_IMAGE_COMPLETE) image = context->getImage();
//
// A context serves one swipe. It has no lock, knows no sensor, and calls back only from within its own functions.
#pragma once

#include <functional>

#include "core/image.h"
#include "flex/baseline.h"
#include "flex/capture_params.h"
#include "ids/imagers/algorithm.h"
#include "ids/imagers/lift_detector.h"
#include "ids/imagers/line_framer.h"
#include "ids/imagers/line_info.h"

namespace ksr {

inline constexpr std::string_view kImagerKey = R"(SOFTWARE\Kestrune\IR)";
// Of the swipe's direction.
inline constexpr std::string_view kSwipeKey = R"(SOFTWARE\Kestrune\ksn110)";

// What a capture must know of the imager before it has a context.
struct ImagerOps {
    uint32_t kind;       // the lines of a capture that has no finger detection
    uint32_t imageSize;  // the pixels to allocate for an image
};

ImagerOps irDliRTImagerInit();

// The imager that the settings or the sensor model name. PAL_STATUS_NOT_SUPPORTED when there is no such imager.
Result<ImagerOps> idsImagerSelect(uint32_t flexId);

// The "SwipeDirection" setting.
uint32_t irDliRTReadSwipeDirection();

struct IrContextEvent {
    enum class Code : uint32_t {
        kCreated = 0,         // a failure fails the creation
        kLineDecoded = 1,     // data: the line
        kBufferReceived = 2,  // data: what addDataEx was given
        kBufferDecoded = 3,   // data: its lines, the oldest first
        kSwipeClosed = 6,     // follows kSwipeEnded; addData returns a failure of either
        kSwipeEnded = 8,
        kDestroyed = 9,  // only after kCreated
    };

    Code code;
    ByteView data = {};  // valid during the call
};

struct ImagerCreateParams {
    uint32_t flexId = 0;
    ScsCaptureParams capture = {};
    SensorRegisters registers = {};  // read during the creation only
    ScsBaselineSet baselines = {};
    uint32_t baselineVariance = 0;
    std::array<uint32_t, 2> imagerParams = {};  // 11 and 12 of the configuration set
    ImagePtr image = {};                        // to be reused, with its detail record; otherwise the context makes one
    // For a recorded capture: the derived baseline is made anew from the raw ones, and the swipe may go either way.
    bool replay = false;
    int32_t configurationOverride = 0;  // replaces the "CfgInfo" setting when negative
    std::function<PalStatus(const IrContextEvent&)> onEvent = {};
};

class ReconstructionContext {
public:
    ~ReconstructionContext();

    // The next bytes of the stream, cut anywhere. The result says whether the swipe is over: `last` was set, or the
    // finger has left. PAL_STATUS_INVALID_PARAMETER for an empty chunk that is not the last, or an impossible line
    // size.
    Result<bool> addData(ByteView chunk, bool last);

    // The beginning of a swipe that the sensor kept in its flash, in four-bit lines of 144 bytes. It comes after all
    // that addData was given, and its last line is not part of the picture.
    PalStatus addDataEx(ByteView stored, bool last);

    // Makes the image once the swipe is over, which takes a few milliseconds. KSR_STATUS_IMAGE_COMPLETE from then on,
    // and 0 before.
    PalStatus process();

    // Gives the swipe up, so that getImage hands back the empty image for another try.
    void markReady() { state_ = State::kReady; }

    // Hands the image over, fingertip first. PAL_STATUS_FAILED when it is not ready, or was taken already.
    Result<ImagePtr> getImage();

    uint32_t imagerType() const { return kReconstructingImager; }
    uint32_t quality() const { return quality_; }
    uint32_t lineSize() const { return static_cast<uint32_t>(line_.size()); }  // of a decoded line
    uint32_t baselineVariance() const { return baselineVariance_; }
    // The configured one, and after process the one that was found.
    IrDirection swipeDirection() const { return direction_; }

private:
    enum class State { kCollecting, kSwipeOver, kReady };

    friend Result<std::unique_ptr<ReconstructionContext>> irContextCreate(ImagerCreateParams params);
    ReconstructionContext(const FlexParamRecord& flex, IrLineLayout layout, const ImagerCreateParams& params);

    PalStatus start(ImagerCreateParams& params);
    bool decode(ByteView raw);
    bool feed(ByteView raw);
    void endSwipe();
    PalStatus notify(IrContextEvent::Code code, ByteView data = {}) const;

    const FlexParamRecord& flex_;
    IrLineLayout layout_;
    uint32_t rawLineSize_;
    LineFramer framer_;
    Bytes line_;
    LineInfoMode lineInfoMode_ = LineInfoMode::kNone;
    LiftDetector liftDetector_;
    bool fingerHasLeft_ = false;
    ImagePtr image_;
    std::unique_ptr<IrAlgorithmState> algorithm_;
    State state_ = State::kCollecting;
    uint32_t quality_ = 0;
    uint32_t baselineVariance_ = 0;
    IrDirection direction_ = IrDirection::kEither;
    std::function<PalStatus(const IrContextEvent&)> onEvent_;
};

// PAL_STATUS_NULL_ARGUMENT for an unknown flex id or missing registers; PAL_STATUS_INVALID_PARAMETER for registers that
// do not fit the sensor model; PAL_STATUS_SIZE_MISMATCH for too small an image; PAL_STATUS_FAILED for a capture command
// that asks for lines of an unknown form. A missing baseline only flags the image.
Result<std::unique_ptr<ReconstructionContext>> irContextCreate(ImagerCreateParams params);

}  // namespace ksr
