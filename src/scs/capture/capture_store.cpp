#include "scs/capture/capture_store.h"

#include "scs/capture/fp_data.h"
#include "scs/flash/ring.h"

namespace ksr {
namespace {

constexpr size_t kStoreCapacity = 1920000;
constexpr uint32_t kTrailerTag = 0x45465042;
constexpr int kLinesInHead = 2;

// Up to the start of the line after the head's; when none follows, the usual length.
size_t headLength(ByteView chunk, size_t usual) {
    int lines = 0;
    for (size_t at = 0; at + 1 < chunk.size(); ++at) {
        if (chunk[at] == kLineMarker && chunk[at + 1] == kDataLineTag && lines++ == kLinesInHead) return at;
    }
    return std::min(usual, chunk.size());
}

Result<Bytes> readRingPart(ScsSensor& sensor, SensorDevice& device, ScsCaptureNonces& nonces, size_t length) {
    Bytes part(length);
    if (part.empty()) return part;
    PAL_TRY(xksnRingRead(sensor, part));
    // Without a key the sensor was not asked to encipher.
    if (!sameBytes(nonces.key, ScsCaptureNonces().key)) {
        PAL_TRY(scsDeviceDecryptWith(device, nonces, part));
        PAL_TRY(device.capture.digest.mixIn(part));
    }
    return part;
}

}  // namespace

void scsDeviceCaptureStoreBegin(SensorDevice& device, size_t lineSize) {
    device.capture.store = {.active = true, .lineSize = lineSize};
}

ByteView scsDeviceCaptureStoreTake(SensorDevice& device, ByteView chunk) {
    ScsCaptureStore& store = device.capture.store;
    if (!store.active) return chunk;
    if (store.head.empty()) {
        store.head = copyOf(chunk.first(headLength(chunk, store.lineSize)));
        chunk = chunk.subspan(store.head.size());
    }
    if (chunk.size() >= store.lineSize) store.trailer = copyOf(chunk.last(store.lineSize));
    return chunk;
}

Result<Bytes> scsSensorCaptureStoreRead(ScsSensor& sensor) {
    return scsOnDevice(sensor, [&](SensorDevice& device) -> Result<Bytes> {
        ScsCaptureStore& store = device.capture.store;
        ScsCaptureNonces nonces = std::exchange(store.nonces, {});
        ByteReader trailer(store.trailer);
        if (trailer.skip(kLineHeaderSize).u32() != kTrailerTag) return Bytes();
        const uint32_t length = trailer.u32();
        if (!fitsWithin(store.head.size(), length, kStoreCapacity)) return palFail(PAL_STATUS_SIZE_MISMATCH);

        PAL_TRY_ASSIGN(const Bytes ringPart, readRingPart(sensor, device, nonces, length));
        const ByteView head = store.head;
        const size_t cut = std::min(store.lineSize, head.size());
        return ByteWriter().bytes(head.first(cut)).bytes(ringPart).bytes(head.subspan(cut)).take();
    });
}

}  // namespace ksr
