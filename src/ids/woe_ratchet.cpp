#include "ids/woe_ratchet.h"

#include <numeric>

#include "scs/sensor_info.h"
#include "scs/sensor_settings.h"

namespace ksr {
namespace {

constexpr DwordSetting kRatchetEnable{kSensorKey, "woeRatchetingEnable", 1};
constexpr DwordSetting kRatchetBucketThreshold{kSensorKey, "woeRatchetingThreshold1", 2};
constexpr DwordSetting kRatchetWindowThreshold{kSensorKey, "woeRatchetingThreshold2", 3};
constexpr DwordSetting kRatchetLimit{kSensorKey, "woeRatchetingLimit", 16};
constexpr DwordSetting kRatchetVarianceLimit{kRatchetLimit.key, kRatchetLimit.name, 1024};
constexpr DwordSetting kRatchetVarianceStep{kSensorKey, "wovarRatchetingStep", 16};

constexpr Millis kBucketTime = 10000;

}  // namespace

WoeRatchetState::WoeRatchetState(ScsSensor& sensor) : sensor_(sensor), enabled_(kRatchetEnable.read() != 0) {
    if (!enabled_) return;
    palTolerate(scsSensorSetWoeThresholdOffset(sensor, 0));
    palTolerate(scsSensorSetFingerDetectOffset(sensor, 0));
}

PalStatus WoeRatchetState::onFalseWake(ScsCaptureMode mode) {
    if (!countFalseWake() || !enabled_) return PAL_STATUS_SUCCESS;
    return mode == ScsCaptureMode::WakeOnEvent ? raiseWakeThreshold() : raiseDetectThreshold();
}

bool WoeRatchetState::countFalseWake() {
    if (palTimeSince(bucketStart_) >= buckets_.size() * kBucketTime) {
        buckets_ = {1};
        bucket_ = 0;
        bucketStart_ = palTimeGetMs();
        return false;
    }
    for (; palTimeSince(bucketStart_) >= kBucketTime; bucketStart_ += kBucketTime) {
        bucket_ = (bucket_ + 1) % buckets_.size();
        buckets_[bucket_] = 0;
    }
    return ++buckets_[bucket_] >= kRatchetBucketThreshold.read() ||
           std::accumulate(buckets_.begin(), buckets_.end(), 0u) >= kRatchetWindowThreshold.read();
}

PalStatus WoeRatchetState::raiseWakeThreshold() {
    const bool onVariance = scsSensorIsAlternateWoe(sensor_);
    const uint32_t limit = (onVariance ? kRatchetVarianceLimit : kRatchetLimit).read();
    PAL_TRY_ASSIGN(const uint32_t threshold, scsSensorGetWoeThreshold(sensor_));
    PAL_TRY_ASSIGN(const uint32_t offset, scsSensorGetWoeThresholdOffset(sensor_));
    if (threshold + offset >= limit && !scsSensorIsWoeType2(sensor_)) return PAL_STATUS_SUCCESS;
    return scsSensorSetWoeThresholdOffset(sensor_, offset + (onVariance ? kRatchetVarianceStep.read() : 1));
}

PalStatus WoeRatchetState::raiseDetectThreshold() {
    const bool finer = scsSensorIsSecurityMode5(sensor_);
    const uint32_t step = finer ? 25 : 50;
    const uint32_t limit = finer ? 100 : 250;
    PAL_TRY_ASSIGN(const uint32_t offset, scsSensorGetFingerDetectOffset(sensor_));
    return offset < limit ? scsSensorSetFingerDetectOffset(sensor_, offset + step) : PAL_STATUS_SUCCESS;
}

}  // namespace ksr
