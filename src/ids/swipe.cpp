#include "ids/swipe.h"

namespace ksr {

ImagerCreateParams idsImagerParamsOf(const ScsCaptureInfo& info) {
    return {.flexId = info.flexId,
            .capture = info.params,
            .registers = {info.registerBlock, info.registerView},
            .baselines = info.baselines,
            .baselineVariance = info.baselineVariance,
            .imagerParams = info.imagerParams};
}

Result<std::unique_ptr<Swipe>> Swipe::begin(const CaptureJob& job) {
    PAL_TRY_ASSIGN(const ScsCaptureInfo info, scsSensorGetCaptureInfo(*job.session->sensor));
    std::unique_ptr<Swipe> swipe(new Swipe(job, info));
    ImagerCreateParams params = idsImagerParamsOf(info);
    params.image = job.image;
    params.onEvent = [&recorder = swipe->recorder_](const IrContextEvent& event) {
        recorder.onImagerEvent(event);
        return PAL_STATUS_SUCCESS;
    };
    PAL_TRY_ASSIGN(swipe->imager_, irContextCreate(std::move(params)));
    return swipe;
}

Swipe::~Swipe() {
    imager_.reset();
    palTolerate(palGuarded([this] { recorder_.close(quality_); }));
}

void Swipe::add(ByteView chunk, bool last) {
    if (chunk.empty() && !last) return;
    recorder_.onSensorData(chunk, last);
    if (!over_) over_ = imager_->addData(chunk, last).valueOr(last);
}

Result<uint32_t> Swipe::finish() {
    if (!over_) PAL_TRY(imager_->addData({}, true));
    if (imager_->process() != KSR_STATUS_IMAGE_COMPLETE) return palFail(PAL_STATUS_FAILED);
    PAL_TRY(imager_->getImage());
    return quality_ = imager_->quality();
}

}  // namespace ksr
