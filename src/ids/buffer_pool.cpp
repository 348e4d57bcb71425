#include "ids/buffer_pool.h"

#include "scs/sensor_settings.h"

namespace ksr {

PalStatus CaptureBufferPool::queueReads() {
    for (uint32_t i = 0; i < count_; ++i) PAL_TRY(queueRead(i == 0));
    return PAL_STATUS_SUCCESS;
}

PalStatus CaptureBufferPool::queueRead(bool first) {
    if (budget_) *budget_ -= std::min<uint64_t>(*budget_, size_);
    return scsSensorQueueFpReadEx(sensor_, size_, first, onRead_);
}

void CaptureBufferPool::putFilled(ByteView data, bool last) {
    filled_.push_back({copyOf(data), last});
    ended_ = ended_ || last;
}

std::optional<CaptureBufferPool::Chunk> CaptureBufferPool::takeFilled() {
    if (filled_.empty()) return std::nullopt;
    Chunk chunk = std::move(filled_.front());
    filled_.pop_front();
    if (!ended_ && budget_ != 0u && scsSensorIsLocked(sensor_)) palTolerate(queueRead(false));
    return chunk;
}

}  // namespace ksr
