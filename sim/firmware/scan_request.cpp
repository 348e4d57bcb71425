#include "sim/firmware/scan_request.h"

#include "sim/swipe/swipe_sensor.h"

namespace ksr::sim {
namespace {

enum class ScanRecord : uint16_t {
    SorvixWrite = 3,
    SorvixModify = 5,
    EncryptImage = 6,
    WakeOnEvent = 7,
    Motion1 = 8,
    Motion2 = 11,
    Sweep = 13,
    GainTable = 14,
    SorvixConfiguration = 23,
    Motion3 = 24,
    PelmoWrite = 32,
    PelmoModify = 33,
    FlashRing = 34,
    PelmoConfiguration = 35,
    FingerDetect = 38,
};

constexpr uint32_t kSorvixControl = 0x30042000;
constexpr uint32_t kPelmoControl = 0x30000000;
constexpr uint32_t kSourceOffset = 0;
constexpr uint32_t kLineTimeOffset = 4;
constexpr uint32_t kSweepTargetOffset = 8;
constexpr uint32_t kCodingPadSource = 1;  // in place of the pixels, which are 0
constexpr uint32_t kFormatRegister = 0;
constexpr uint32_t kBitDepthShift = 4;  // bits 4 to 7 of the format
constexpr uint32_t kDefaultBitDepth = 8;
constexpr uint32_t kPelmoBitDepth = 4;  // whatever the format says
constexpr uint32_t kLinearSweep = 1;

void write(uint32_t& target, ByteReader& in) { target = in.u32(); }

void modify(uint32_t& target, ByteReader& in) {
    const uint32_t keepMask = in.u32();
    target = (target & keepMask) | in.skip(4).u32();
}

ScanRequest::Sweep readSweep(ByteReader& in) {
    const uint32_t mode = in.u32();
    const ScanRequest::Sweep sweep{in.u32(), in.u32(), in.u32(), in.u32(), in.u32()};
    in.rest();  // the window and the second range, which only the host reads
    if (mode != kLinearSweep || sweep.step == 0 || sweep.repeats == 0 || sweep.end < sweep.start) in.fail();
    return sweep;
}

// 32 bytes of key, the IV, 16 reserved bytes, the digest's key of 32 bytes, 8 reserved bytes, u8 key size, a spare
// byte. The key is as long as its size says.
ScanRequest::Encryption readEncryption(ByteReader& in) {
    enum KeySize : uint8_t { kAes128 = 1, kAes192 = 2, kAes256 = 4 };
    constexpr size_t kKeyField = 32;
    constexpr size_t kIvSize = 16;
    constexpr size_t kDigestKeySize = 32;

    ScanRequest::Encryption encryption{copyOf(in.bytes(kKeyField)), copyOf(in.bytes(kIvSize)),
                                       copyOf(in.skip(16).bytes(kDigestKeySize))};
    switch (in.skip(8).u8()) {
        case kAes128: encryption.key.resize(16); break;
        case kAes192: encryption.key.resize(24); break;
        case kAes256: break;
        default: in.fail();
    }
    in.skip(1);
    return encryption;
}

// Leaves `in` failed, or short of its end, when the payload is not what the kind calls for.
void apply(ScanRecord kind, ByteReader& in, bool pelmo, ScanRequest& scan) {
    const auto detection = [&](size_t size) {
        in.skip(size);
        scan.waitsForFinger = true;
    };
    switch (kind) {
        case ScanRecord::SorvixWrite:
            write(scan.registers[in.u32()], in);
            in.skip(1);  // the width
            break;
        case ScanRecord::PelmoWrite: write(scan.registers[in.u32()], in); break;
        case ScanRecord::SorvixModify: modify(scan.registers[in.u16()], in); break;
        case ScanRecord::PelmoModify: modify(scan.registers[in.u32()], in); break;
        case ScanRecord::SorvixConfiguration: scan.wantsConfiguration = !pelmo; break;
        case ScanRecord::PelmoConfiguration: scan.wantsConfiguration = pelmo; break;
        case ScanRecord::Motion1: detection(24); break;
        case ScanRecord::Motion2: detection(20); break;
        case ScanRecord::Motion3: detection(338); break;
        case ScanRecord::FingerDetect: detection(40); break;
        case ScanRecord::WakeOnEvent:
            detection(60);
            scan.sleeps = true;
            break;
        case ScanRecord::Sweep: scan.sweep = readSweep(in); break;
        case ScanRecord::GainTable: scan.gainTable = copyOf(in.rest()); break;
        case ScanRecord::EncryptImage: scan.encryption = readEncryption(in); break;
        case ScanRecord::FlashRing: scan.ring = {in.u32(), in.u32(), in.u32(), in.u32()}; break;
        default: in.rest();
    }
}

}  // namespace

std::optional<ScanRequest> parseScanRequest(ByteView request, const Profile& profile) {
    const bool pelmo = profile.pelmo();
    const uint32_t control = pelmo ? kPelmoControl : kSorvixControl;

    ByteReader in(request);
    ScanRequest scan;
    scan.lineSize = in.skip(1).u16();
    scan.lineCount = in.u16();
    scan.registers = {{kFormatRegister, kDefaultBitDepth << kBitDepthShift},
                      {control + kLineTimeOffset, pelmo ? kPelmoLineTime : kSorvixLineTime}};
    while (!in.atEnd()) {
        const ScanRecord kind{in.u16()};
        ByteReader payload(in.bytes(in.u16()));
        apply(kind, payload, pelmo, scan);
        if (!payload.ok() || !payload.atEnd()) in.fail();
    }

    scan.readsCodingPads = scan.registers[control + kSourceOffset] == kCodingPadSource;
    scan.lineTime = scan.registers[control + kLineTimeOffset];
    scan.sweepTarget = scan.registers[control + kSweepTargetOffset];
    scan.bitDepth = pelmo ? kPelmoBitDepth : scan.registers[kFormatRegister] >> kBitDepthShift & 0xF;
    if (!in.ok() || scan.lineTime == 0 || (scan.bitDepth != 4 && scan.bitDepth != 8)) return std::nullopt;
    return scan;
}

}  // namespace ksr::sim
