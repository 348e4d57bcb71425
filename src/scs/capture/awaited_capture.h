// A raw capture of sensor control's own (calibration, the module's id, the baseline), for a caller on the pumping
// thread that waits in its own state: GET_PRINT and the read of its lines each go with a completion, and the service
// goes on meanwhile.
#pragma once

#include <functional>
#include <memory>

#include "scs/capture/get_print.h"

namespace ksr {

class ScsAwaitedCapture {
public:
    // Either completion calls `wake`, or else sets the service's wake event.
    explicit ScsAwaitedCapture(std::function<void()> wake = {}) : wake_(std::move(wake)) {}
    ScsAwaitedCapture(const ScsAwaitedCapture&) = delete;
    ScsAwaitedCapture& operator=(const ScsAwaitedCapture&) = delete;
    ~ScsAwaitedCapture() = default;  // cancel() first, if it may still be running

    // The first call sends GET_PRINT for exactly `length` bytes of lines in `params` (immediately); null while it runs.
    // Call again with the same arguments once woken. Then the lines, or what scsSensorCaptureRaw would answer: the
    // reply has kScsTimeout, and after it the lines have the driver's timeout. The capture patch must be loaded.
    std::optional<Result<Bytes>> run(ScsSensor& sensor, SensorDevice& device, uint32_t length,
                                     const ScsGetPrintParams& params);

    // Until the wait that runs gives up, so that the caller is woken by then; 0 when nothing is awaited.
    Millis remaining() const;

    // So that late completions find nobody, and the sensor is left as after a failed capture.
    void cancel(ScsSensor& sensor, SensorDevice& device);

private:
    struct Progress;  // shared with the completions

    PalStatus start(ScsSensor& sensor, SensorDevice& device, uint32_t length, ScsGetPrintParams params);
    Result<Bytes> end(ScsSensor& sensor, SensorDevice& device);

    std::function<void()> wake_;
    std::shared_ptr<Progress> progress_;
    std::optional<Deadline> deadline_;
    bool linesClockStarted_ = false;
};

}  // namespace ksr
