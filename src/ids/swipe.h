// One swipe on its way into an image: the imager, set up for the GET_PRINT that runs, and the record that is kept of
// it. Pumping thread only.
#pragma once

#include "ids/capture_recorder.h"

namespace ksr {

// For an imager without an image or a listener. They refer to the registers in `info`.
ImagerCreateParams idsImagerParamsOf(const ScsCaptureInfo& info);

class Swipe {
public:
    // It fills the job's image.
    static Result<std::unique_ptr<Swipe>> begin(const CaptureJob& job);
    ~Swipe();

    void add(ByteView chunk, bool last);
    // Its beginning, from the capture store, after all else.
    PalStatus addStored(ByteView stored) { return imager_->addDataEx(stored, true); }

    // Whether the data has ended, or the finger has left.
    bool over() const { return over_; }

    // Makes the image of what has come, whether the swipe is over or not, and gives its quality flags.
    Result<uint32_t> finish();

private:
    Swipe(const CaptureJob& job, const ScsCaptureInfo& info) : recorder_(job, info) {}

    CaptureRecorder recorder_;
    std::unique_ptr<ReconstructionContext> imager_;
    uint32_t quality_ = 0;
    bool over_ = false;
};

}  // namespace ksr
