#include "scs/capture/print_blocks.h"

#include "pal/file.h"
#include "scs/calibration/calibration.h"

namespace ksr {
namespace {

constexpr StringSetting kMotionParamsPath{kSensorKey, "motionParamsPath", ""};
constexpr DwordSetting kUseWoeInFingerDetect{kSensorKey, "useWOENFInCapMode4", 0};

constexpr uint32_t kUsualCullControl = 0x2820;
constexpr uint32_t kLastChannelFlag = 0x8000;
constexpr uint32_t kUsualLastChannel = 199;
constexpr size_t kBaselineAreaSize = 320;
constexpr size_t kLongestParamsFile = 0x10000;

// A block's data, most of whose fields are settings. A value is cut to its field.
class BlockFields {
public:
    BlockFields& u8(std::string_view name, uint32_t usual) { return put(read(name, usual), 1); }
    BlockFields& u16(std::string_view name, uint32_t usual) { return put(read(name, usual), 2); }
    BlockFields& u32(std::string_view name, uint32_t usual) { return put(read(name, usual), 4); }

    BlockFields& put(uint32_t value, size_t width) { return bytes(ByteWriter().u32(value).written().first(width)); }
    BlockFields& bytes(ByteView data) {
        data_.bytes(data);
        return *this;
    }

    void writeAs(PrintBlock type, SecretWriter& request) { scsWritePrintBlock(request, type, data_.written()); }

    static uint32_t read(std::string_view name, uint32_t usual) { return palRegReadDword(kSensorKey, name, usual); }

private:
    ByteWriter data_;
};

bool wakesInFingerDetect(const SensorDevice& device) {
    return device.settings.woeType == kSelfCalibratingWoeType && kUseWoeInFingerDetect.read() == 1;
}

// A threshold, with what false starts have added to it.
uint32_t ratcheted(const SensorDevice& device, std::string_view name, uint32_t usual) {
    return BlockFields::read(name, usual) + device.settings.fingerDetectOffset;
}

void writeMotion1(SecretWriter& request, const SensorDevice& device) {
    BlockFields()
        .put(ratcheted(device, "motion1ParamPresentThresh", 250), 2)
        .put(ratcheted(device, "motion1ParamAbsentThresh", 250), 2)
        .u16("motion1ParamMovingThresh", 0)
        .u16("motion1ParamStillThresh", 128)
        .u16("motion1ParamStartDebounce", 100)
        .u16("motion1ParamDoneDebounce", 500)
        .u16("motion1ParamStillDebounce", 0)
        .u16("motion1ParamStillToAbsentDebounce", 0)
        .u16("motion1ParamFirstImageChan", 0)
        .u16("motion1ParamLastImageChan", kLastChannelFlag | kUsualLastChannel)
        .u16("motion1ParamMotionCenterOffset", 36)
        .u16("motion1ParamPresenceCenterOffset", 68)
        .writeAs(PrintBlock::Motion1, request);
}

void writeMotion2(SecretWriter& request) {
    BlockFields()
        .u16("motionParamFingerDebounce", 2)
        .u16("motionParamInitialDebounce", 50)
        .u16("motionParamStillDebounce", 1000)
        .u16("motionParamFingerVariance", 3000)
        .u16("motionParamMotionDebounce", 10)
        .u16("motionParamDoneDebounce", 100)
        .u16("motionParamStatusDebounce", 2)
        .u16("motionParamStartTS", 10)
        .u16("motionParamStopTS", 190)
        .put(0, 2)
        .writeAs(PrintBlock::Motion2, request);
}

// The mean of each sample over the lines, less mid-grey, behind the place of the header. What does not fit is left out.
Bytes baselineMeans(const ScsBaselineSet& baselines, uint32_t bitDepth) {
    const bool derived = baselines.derived.usable();
    const ScsDataBlock& block = derived ? baselines.derived : baselines.lines;
    const size_t lineSize = derived ? block.elementCount : block.elementSize;
    if (!block.usable() || lineSize <= kLineHeaderSize || (bitDepth != 4 && bitDepth != 8)) return {};
    const size_t lines = block.data.size() / lineSize;

    ByteWriter means;
    const auto addMean = [&](size_t position, unsigned mask, unsigned scale) {
        size_t sum = 0;
        for (size_t line = 0; line < lines; ++line) sum += (block.data[line * lineSize + position] & mask) * scale;
        means.u8(static_cast<uint8_t>(sum / lines - 128));
    };
    means.fill(kLineHeaderSize);
    for (size_t position = kLineHeaderSize; lines != 0 && position < lineSize; ++position) {
        if (bitDepth == 4) addMean(position, 0x0F, 16);
        addMean(position, bitDepth == 4 ? 0xF0 : 0xFF, 1);
    }
    return means.take();
}

struct Motion3Defaults {
    uint32_t presentThreshold = 250;
    uint32_t upDebounce = 400;
    uint32_t centreOffset = 68;
};

Motion3Defaults motion3DefaultsFor(uint32_t flexId) {
    switch (flexId) {
        case 19: return {.presentThreshold = 150};
        case 32:
        case 93: return {256, 200, 56};
        case 59:
        case 91: return {250, 200, 56};
        default: return {};
    }
}

uint32_t motion3LastChannel(const SensorDevice& device, ScsCaptureMode mode) {
    const FlexParamRecord* const flex = irFlexParamsFind(device.settings.flexId);
    const auto lastPixel = static_cast<uint32_t>(flex ? flex->pixelCount() - 1 : kUsualLastChannel);
    const uint32_t channel = BlockFields::read("motion3ParamLastImageChan", kLastChannelFlag | lastPixel);
    const bool unflagged = mode == ScsCaptureMode::WakeOnEvent || mode == ScsCaptureMode::HostWaits ||
                           device.settings.useInterruptEndpoint;
    return unflagged ? channel & ~kLastChannelFlag : channel;
}

void writeMotion3(SecretWriter& request, const SensorDevice& device, ScsCaptureMode mode, uint32_t bitDepth) {
    const Motion3Defaults usual = motion3DefaultsFor(device.settings.flexId);
    // A calibration that failed in part may have had a finger on the sensor, and so may the baseline.
    Bytes means = device.calibration.outcome == 1 ? Bytes() : baselineMeans(device.capture.baselines, bitDepth);
    means.resize(kBaselineAreaSize);
    BlockFields()
        .put(device.settings.bitDepth, 1)
        .u8("motion3ParamMode", 0)
        .put(wakesInFingerDetect(device) ? 0 : BlockFields::read("motion3ParamFingerdownPollTime", 5), 2)
        .u16("motion3ParamFingerupPollTime", 10)
        .put(ratcheted(device, "motion3ParamPresentThresh", usual.presentThreshold), 2)
        .u16("motion3ParamFingerdownDebounce", 30)
        .u16("motion3ParamFingerupDebounce", usual.upDebounce)
        .u16("motion3ParamFirstImageChan", 0)
        .put(motion3LastChannel(device, mode), 2)
        .u16("motion3ParamPresenceCenterOffset", usual.centreOffset)
        .bytes(means)
        .writeAs(PrintBlock::Motion3, request);
}

// Which motion block is sent, 1 to 3; 0 for none.
uint32_t motionKindFor(const SensorDevice& device, ScsCaptureMode mode) {
    const auto chosen = [](uint32_t usual) { return BlockFields::read("motionParamEnable", usual); };
    switch (mode) {
        case ScsCaptureMode::Immediate: return 0;
        case ScsCaptureMode::Motion: return chosen(2);
        case ScsCaptureMode::WakeOnEvent:
        case ScsCaptureMode::HostWaits: return chosen(0);
        default: break;
    }
    const bool newer = device.family == ScsChipFamily::SorvixTulmar || device.securityMode == ScsSecurityMode::Mode5;
    return chosen(newer ? 3 : 1);
}

// Four bits for each sample, in steps of 8 from 64; the first of two in the low half.
Bytes packedBaseline(ByteView samples) {
    Bytes packed((samples.size() + 1) / 2);
    for (size_t i = 0; i < samples.size(); ++i) {
        const int code = std::clamp((samples[i] - 60) / 8, 0, 15);
        packed[i / 2] |= static_cast<uint8_t>(code << (i % 2 * 4));
    }
    return packed;
}

}  // namespace

void scsWriteMotionBlocks(SecretWriter& request, const SensorDevice& device, const ScsGetPrintParams& params,
                          uint32_t bitDepth) {
    const uint32_t kind = motionKindFor(device, params.mode);
    if (kind == 0) {
        if (params.flags & kCaptureNoImmediateCull) return;
        BlockFields cull;
        cull.put(0, 4).u32("motionParamCullControlImmediate", kUsualCullControl);
        return cull.writeAs(PrintBlock::Cull, request);
    }
    BlockFields cull;
    cull.u32("motionParamCullFlags", 0).u32("motionParamCullControl", kUsualCullControl);
    cull.writeAs(PrintBlock::Cull, request);

    const std::string path = kMotionParamsPath.read();
    const Bytes external = path.size() < 2 ? Bytes() : scsLoadExternalConfig(path).valueOr({});
    if (!external.empty()) {
        request.bytes(external);
    } else if (kind == 1) {
        writeMotion1(request, device);
    } else if (kind == 2) {
        writeMotion2(request);
    } else if (kind == 3) {
        writeMotion3(request, device, params.mode, bitDepth);
    }
}

void scsWriteWakeBlocks(SecretWriter& request, ScsSensor& sensor, const SensorDevice& device, ScsCaptureMode mode,
                        uint32_t bitDepth) {
    constexpr uint32_t kWatchForFinger = 16;
    constexpr size_t kWoeParamsSize = 56;

    // Only a device in the plain device mode is given the detector's parameters with the capture; one in a secure
    // mode (3 or 5) has none in the request.
    const bool wakes =
        mode == ScsCaptureMode::WakeOnEvent || (mode == ScsCaptureMode::FingerDetect && wakesInFingerDetect(device));
    if (!wakes || device.usesSecureChannel()) return;

    Bytes params = scsBuildWoeParams(sensor, false).valueOr({}).bytes;
    params.resize(kWoeParamsSize);
    BlockFields().put(kWatchForFinger, 4).bytes(params).writeAs(PrintBlock::WakeOnEvent, request);

    if (!device.settings.alternateWoe) return;
    BlockFields()
        .put(device.settings.wovar.value + device.settings.wovar.offset, 4)
        .u16("WOVARfirstchan", 0)
        .u16("WOVARnchan", 0)
        .u8("WOVARbit_depth", bitDepth)
        .bytes(Bytes(BlockFields::read("WOVARuseBaseline", 0) != 0 ? kBaselineAreaSize : 1))
        .writeAs(PrintBlock::WakeOnVariance, request);
}

void scsWritePelmoBaselineBlocks(SecretWriter& request, const SensorDevice& device, uint32_t flags) {
    constexpr uint32_t kBaselineControl = 0x30000380;
    constexpr uint32_t kMeasure = 1;
    constexpr uint32_t kApply = 2;

    if (!device.isPelmo()) return;
    const auto control = [&](uint32_t value) {
        BlockFields().put(kBaselineControl, 4).put(value, 4).writeAs(PrintBlock::Register, request);
    };
    if (flags & kCaptureMeasureBaseline) control(kMeasure);

    const ScsDataBlock& derived = device.capture.baselines.derived;
    if ((flags & kCaptureApplyBaseline) && derived.usable() && derived.elementSize == 1) {
        control(kApply);
        const ByteView samples = ByteReader(derived.data).skip(kLineHeaderSize).rest();
        scsWritePrintBlock(request, PrintBlock::PackedBaseline, packedBaseline(samples));
    }
}

void scsWritePelmoDetectBlock(SecretWriter& request, const SensorDevice& device, ScsCaptureMode mode) {
    if (!device.isPelmo() || mode == ScsCaptureMode::Immediate) return;
    BlockFields()
        .u16("fdetect_dettbldown_outcomes", 255)
        .u8("fdetect_dettbldown_use_wovar", 15)
        .u8("fdetect_dettbldown_use_asp", 0)
        .u16("fdetect_dettblup_outcomes", 0xF0F0)
        .u8("fdetect_dettblup_use_wovar", 15)
        .u8("fdetect_dettblup_use_asp", 0)
        .u32("fdetect_wovar_ctrl", 32)
        .u32("fdetect_wovar_fd_thresh", 0x20130)
        .u32("fdetect_wovar_fu_thresh", 0x28012C)
        .u32("fdetect_asp_ctrl", 0x8020)
        .u32("fdetect_asp_fd_thresh", 0x2000A)
        .u32("fdetect_asp_fu_thresh", 0x19000B)
        .u16("fdetect_polltimedown", 8000)
        .u16("fdetect_polltimeup", 10000)
        .u8("fdetect_debouncedown", 0)
        .u8("fdetect_debounceup", 15)
        .u8("fdetect_pollsize", 3)
        .u8("fdetect_useflash", 0)
        .writeAs(PrintBlock::FingerDetect, request);
}

Result<Bytes> scsLoadExternalConfig(const std::string& path) {
    constexpr uint8_t kEndOfText = 0x1A;
    PAL_TRY_ASSIGN(const Bytes file, palFileReadAll(path, kLongestParamsFile));
    const auto endOfText = std::ranges::find(file, kEndOfText);
    return endOfText == file.end() ? Bytes() : Bytes(endOfText + 1, file.end());
}

}  // namespace ksr
