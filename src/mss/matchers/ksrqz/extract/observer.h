// A window into extraction, for diagnosis. It is called on the extracting thread and cannot change the result. What it
// is shown is only valid during the call.
#pragma once

#include "mss/matchers/ksrqz/extract/tensor_field.h"
#include "mss/matchers/ksrqz/extract/verification.h"
#include "mss/matchers/ksrqz/finger_view.h"

namespace ksr::m3 {

// In the order of the calls. Positions are pixels of the phase image.
class ExtractionObserver {
public:
    virtual ~ExtractionObserver() = default;

    virtual void onWorkingImage(const WorkingImage&) {}
    virtual void onOrientation(const OrientationField&, const BlockMask&) {}
    virtual void onPhaseImage(const WorkingImage&) {}
    virtual void onTensors(const TensorField&) {}
    virtual void onCandidate(Point /*position*/, Angle /*orientation*/) {}
    virtual void onVerification(Point /*position*/, const Verification&) {}
    virtual void onMinutiae(const Minutiae&) {}
};

}  // namespace ksr::m3
