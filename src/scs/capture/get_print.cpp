#include "scs/capture/get_print.h"

#include "pal/device/device_path.h"
#include "scs/calibration/calibration.h"
#include "scs/capture/fp_data.h"
#include "scs/capture/print_blocks.h"
#include "scs/config/sensor_config.h"
#include "scs/flash/ring.h"
#include "scs/sensor_reads.h"
#include "scs/sensor_settings.h"

namespace ksr {
namespace {

constexpr size_t kSorvixRegisterBlockSize = 2400;
constexpr Millis kUsualRawTimeout = 2000;

PalStatus checkPrintParams(const SensorDevice& device, const ScsGetPrintParams& params) {
    constexpr uint32_t kBothBaselineFlags = kCaptureMeasureBaseline | kCaptureApplyBaseline;
    const bool cannotWake = params.mode == ScsCaptureMode::WakeOnEvent && device.settings.woeType == 0;
    const bool contradicts = (params.flags & kBothBaselineFlags) == kBothBaselineFlags;
    return cannotWake || contradicts ? PAL_STATUS_INVALID_PARAMETER : PAL_STATUS_SUCCESS;
}

PalStatus scsGetPrintRingBlock(SecretWriter& request, SensorDevice& device) {
    PAL_TRY_ASSIGN(const XksnRingWindow ring, xksnRingWindow(device));
    ByteWriter block;
    block.u32(ring.read).u32(ring.limit).u32(ring.start).u32(ring.start + ring.size - 1);
    scsWritePrintBlock(request, PrintBlock::FlashRing, block.written());
    device.capture.store.nonces = device.capture.nonces;
    return PAL_STATUS_SUCCESS;
}

// The sensor takes a short packet for the end of a request, and only WinUSB sends an empty one after a full one.
void padToShortPacket(SecretWriter& parameters, const SensorDevice& device) {
    const bool endsFull = (1 + parameters.size()) % kBulkPacketSize == 0;
    if (endsFull && !palWinUsbIsWinUsbService(device.path).valueOr(false)) parameters.u32(0);
}

void noteCaptureParams(ScsCaptureParams& noted, const ScsConfigParams& config) {
    noted.lineSize = config.lineSize;
    noted.swipeSpeed = config.swipeSpeed;
    noted.lineTime = config.lineTime;
    noted.soClock = config.soClock;
    noted.bitDepth = config.bitDepth;
}

// The copy ends up in capture files, so it has zeros in place of the keys.
Bytes withoutKeys(ByteView parameters, std::optional<size_t> keysAt) {
    SecretBytes copy = secretCopyOf(parameters);
    if (keysAt) wipe(mutableSlice(copy, *keysAt, kEncryptImageSecretSize));
    return copyOf(copy);
}

// Unique in the process, so that no capture of another device, or of this one before it went away, has the same.
uint64_t nextCaptureNumber() {
    static std::atomic<uint64_t> last = 0;
    return ++last;
}

enum class Finger : bool { CannotBeThere, MayBeThere };

Result<Bytes> registersOfReply(const SensorDevice& device, ByteView reply) {
    if (reply.empty() || !device.isSorvix()) return copyOf(reply);
    ByteReader in(reply);
    const ByteView block = in.skip(2).bytes(kSorvixRegisterBlockSize);
    if (!in.ok()) return palFail(KSR_STATUS_BAD_LENGTH);
    return copyOf(block);
}

}  // namespace

Result<ScsCommandRequest> scsBuildGetPrint(ScsSensor& sensor, SensorDevice& device, const ScsGetPrintParams& params) {
    PAL_TRY(checkPrintParams(device, params));
    PAL_TRY_ASSIGN(ScsConfigParams config, scsSensorConfigGetParams(sensor, params.set));
    if (config.bitDepth == 0) config.bitDepth = 8;

    SecretWriter out;
    out.u16(static_cast<uint16_t>(config.lineSize)).u16(params.lineCount).bytes(scsSensorConfigGetData(params.set));
    if (params.flags & kCaptureConfiguration) {
        scsWritePrintBlock(out, device.isPelmo() ? PrintBlock::PelmoConfiguration : PrintBlock::SorvixConfiguration);
    }
    if (params.calibrated) {
        PAL_TRY_ASSIGN(const Bytes results, scsDeviceCalibrationBlocks(device));
        out.bytes(results);
    }
    scsWriteMotionBlocks(out, device, params, config.bitDepth);
    scsWriteWakeBlocks(out, sensor, device, params.mode, config.bitDepth);

    std::optional<size_t> keysAt;
    if ((params.flags & kCaptureEncrypt) && scsDeviceEncryptsFpData(device)) {
        const bool withDigest = params.flags & kCaptureDigest;
        PAL_TRY_ASSIGN(const SecretBytes block, scsGetPrintEncryptImageBlock(device, withDigest, config.lineSize));
        scsWritePrintBlock(out, PrintBlock::EncryptImage, block);
        keysAt = out.size() - block.size();
    } else {
        PAL_TRY(scsDeviceFpDigestFinish(device, KeepDigest::Yes));  // no key of an earlier capture applies
    }
    if (params.flags & kCaptureFlashRing) PAL_TRY(scsGetPrintRingBlock(out, device));

    const size_t registersAt = out.size();
    scsWritePelmoBaselineBlocks(out, device, params.flags);
    const auto registersSize = static_cast<uint32_t>(out.size() - registersAt);
    scsWritePelmoDetectBlock(out, device, params.mode);
    padToShortPacket(out, device);

    noteCaptureParams(device.capture.params, config);
    if (params.flags & kCaptureKeepParams) device.capture.params.getPrintParams = withoutKeys(out.written(), keysAt);

    ScsCommandRequest request = scsCommandAlloc(ScsWorkItemId::GetPrint, out.written());
    request.replySize += registersSize;
    return request;
}

namespace {

Result<ScsCommandRequest> prepareGetPrint(ScsSensor& sensor, SensorDevice& device, const ScsGetPrintParams& params,
                                          Finger finger) {
    // Building it would replace the keys of the capture that runs.
    if (device.capture.locked) return palFail(KSR_STATUS_SENSOR_BUSY);
    PAL_TRY_ASSIGN(ScsCommandRequest request, scsBuildGetPrint(sensor, device, params));
    if (params.mode == ScsCaptureMode::Immediate) PAL_TRY(scsSensorStartFpRead(sensor));
    if (finger == Finger::MayBeThere) device.capture.lastCapture = nextCaptureNumber();
    return request;
}

Result<Bytes> takeGetPrintReply(ScsSensor& sensor, SensorDevice& device, const ScsGetPrintParams& params,
                                const Result<ScsReplyData>& reply) {
    PAL_TRY(reply);
    device.capture.locked = params.lineCount == 0;
    PAL_TRY_ASSIGN(Bytes registers, registersOfReply(device, *reply));
    if (!registers.empty()) PAL_TRY(scsSensorSetConfiguration(sensor, registers));
    return registers;
}

// Sensor control's own raw reads (calibration, baselines, the module's id) give nobody an image, and leave the last
// capture standing as they leave its digest. Any other begins a new one, even if it fails.
Result<Bytes> sendGetPrint(ScsSensor& sensor, const ScsGetPrintParams& params, Finger finger) {
    const auto getPrint = [&](SensorDevice& device) -> Result<Bytes> {
        PAL_TRY_ASSIGN(ScsCommandRequest request, prepareGetPrint(sensor, device, params, finger));
        const Result<ScsReplyData> reply = scsDeviceExecute(device, std::move(request), kScsTimeout);
        return takeGetPrintReply(sensor, device, params, reply);
    };
    return scsOnDevice(sensor, getPrint, ScsWorkItemId::GetPrint);
}

}  // namespace

Result<Bytes> scsCommandGetPrint(ScsSensor& sensor, const ScsGetPrintParams& params) {
    return sendGetPrint(sensor, params, Finger::MayBeThere);
}

Result<ScsSequence> scsCommandSendRawGetPrint(ScsSensor& sensor, SensorDevice& device, const ScsGetPrintParams& params,
                                              Completion<Bytes> completion) {
    PAL_TRY_ASSIGN(ScsCommandRequest request, prepareGetPrint(sensor, device, params, Finger::CannotBeThere));
    return scsDeviceTransfer(
        device, std::move(request),
        [held = sensor.shared_from_this(), params, done = std::move(completion)](const Result<ScsReplyData>& reply) {
            if (!reply.ok()) return done(palFail(reply.status()));
            const SensorDevicePtr bound = held->device.get();
            if (!bound) return done(palFail(KSR_STATUS_SENSOR_NOT_OPEN));
            done(takeGetPrintReply(*held, *bound, params, reply));
        });
}

Result<Bytes> scsSensorCaptureRaw(ScsSensor& sensor, uint32_t length, ScsGetPrintParams params) {
    params.mode = ScsCaptureMode::Immediate;
    return scsOnDevice(sensor, [&](SensorDevice& device) -> Result<Bytes> {
        if (device.capture.locked) return palFail(KSR_STATUS_SENSOR_BUSY);
        const Millis timeout = scsSensorGetDriverTimeout(sensor).valueOr(kUsualRawTimeout);

        PalStatus command = PAL_STATUS_SUCCESS;
        Result<Bytes> lines = scsSensorReadFpData(sensor, length, timeout, [&] {
            return command = sendGetPrint(sensor, params, Finger::CannotBeThere).status();
        });
        palTolerate(scsSensorStopFpRead(sensor));
        const PalStatus finished = scsDeviceFpDigestFinish(device, KeepDigest::Yes);
        PAL_TRY(firstFailure(command, finished));

        if (lines.status() == PAL_STATUS_TIMEOUT) return palFail(KSR_STATUS_TRANSFER_FLUSHED);
        if (lines.ok() && lines->size() != length) return palFail(KSR_STATUS_BAD_LENGTH);
        return lines;
    });
}

}  // namespace ksr
