/*
 * Turns a capture request into a ScanRequest, or into nothing when it is malformed. After the line
 * size and count come records, each a u16 kind, a u16 length and a payload, which apply() handles
 * in order. Register records only change a register map; the line time, bit depth, source and
 * sweep target are read from it once all records are in, so the last write to a register counts.
 */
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
enum class SweepMode : uint32_t { Range = 1, TwoRanges = 2, List = 3 };
constexpr size_t kMostSweepValues = 0xFFFF;

void write(uint32_t& target, ByteReader& in) { target = in.u32(); }

// Payload after the address: the mask of bits to keep, four skipped bytes, the bits to set. A
// format of 0x80 with mask 0xFFFFFF0F and bits 0x40 becomes 0x40, a depth of 4.
void modify(uint32_t& target, ByteReader& in) {
    const uint32_t keepMask = in.u32();
    target = (target & keepMask) | in.skip(4).u32();
}

// From `first` to `last` by `step`, both ends counted as field values.
bool walkRange(std::vector<uint32_t>& pass, uint32_t field, uint32_t first, uint32_t step, uint32_t last) {
    first &= field;
    last &= field;
    if (step == 0 || last < first) return false;
    // 64 bits keep `value` from wrapping when `last` is near the top of 32 bits. From 2 by 3 to 9
    // gives 2, 5, 8. The loop may add one value over the limit, which the return then refuses; two
    // ranges share `pass`, and so the limit.
    for (uint64_t value = first; value <= last && pass.size() <= kMostSweepValues; value += step) {
        pass.push_back(static_cast<uint32_t>(value) & field);
    }
    return pass.size() <= kMostSweepValues;
}

// The second list of list mode, if any, sets the window's register, which the simulated front end does not heed.
ScanRequest::Sweep readSweep(ByteReader& in) {
    const auto mode = SweepMode{in.u32()};
    const uint32_t start = in.u32(), step = in.u32(), end = in.u32(), keepMask = in.u32();
    ScanRequest::Sweep sweep{.repeats = in.u32()};
    const uint32_t window = in.u32(), secondStart = in.u32(), secondEnd = in.u32();
    bool sound = in.ok() && sweep.repeats != 0;
    switch (mode) {
        case SweepMode::Range: sound &= walkRange(sweep.pass, ~keepMask, start, step, end); break;
        case SweepMode::TwoRanges:
            // For the second range the window field serves as the step.
            sound &= walkRange(sweep.pass, ~keepMask, start, step, end) &&
                     walkRange(sweep.pass, ~keepMask, secondStart, window, secondEnd);
            break;
        case SweepMode::List:
            sweep.repeats = 1;
            // Testing the reader too ends the loop when the payload runs out, however large the
            // count.
            for (uint32_t count = in.u32(); count > 0 && in.ok(); --count) {
                in.skip(4);  // the register's address
                // Read on its own line because C++ does not fix which operand of & is evaluated
                // first, and the mask follows the value.
                const uint32_t value = in.u32();
                sweep.pass.push_back(value & ~in.u32());
            }
            sound &= !sweep.pass.empty();
            break;
        default: sound = false;
    }
    // Drops what the mode does not use, so that the caller finds the payload read to its end.
    in.rest();
    if (!sound) in.fail();
    return sweep;
}

// 32 bytes of key, the IV, 16 reserved bytes, the digest's key of 32 bytes, 8 reserved bytes, u8 key size, a spare
// byte. The key is as long as its size says.
ScanRequest::Encryption readEncryption(ByteReader& in) {
    enum KeySize : uint8_t { kAes128 = 1, kAes192 = 2, kAes256 = 4 };
    constexpr size_t kKeyField = 32;
    constexpr size_t kIvSize = 16;
    constexpr size_t kDigestKeySize = 32;

    // Braces evaluate their items from left to right, so the reads follow the layout.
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
    // The sizes are exact: a shorter payload fails the reader, and a longer one leaves bytes that
    // parseScanRequest refuses.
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
        // The other family's configuration record is accepted too, but leaves no configuration
        // wanted.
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
        // Consuming the payload lets a record of an unlisted kind pass without effect.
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
    // Set before the records are read, so that they can replace or modify these defaults.
    scan.registers = {{kFormatRegister, kDefaultBitDepth << kBitDepthShift},
                      {control + kLineTimeOffset, pelmo ? kPelmoLineTime : kSorvixLineTime}};
    while (!in.atEnd()) {
        const ScanRecord kind{in.u16()};
        ByteReader payload(in.bytes(in.u16()));
        apply(kind, payload, pelmo, scan);
        // Carries a bad payload over to the outer reader, so that one bad record refuses the whole
        // request.
        if (!payload.ok() || !payload.atEnd()) in.fail();
    }

    scan.readsCodingPads = scan.registers[control + kSourceOffset] == kCodingPadSource;
    scan.lineTime = scan.registers[control + kLineTimeOffset];
    scan.sweepTarget = scan.registers[control + kSweepTargetOffset];
    // The shift binds tighter than the &: the default format 0x80 gives 8. On Pelmo the depth is
    // fixed, so the depth test below can refuse only the other families.
    scan.bitDepth = pelmo ? kPelmoBitDepth : scan.registers[kFormatRegister] >> kBitDepthShift & 0xF;
    if (!in.ok() || scan.lineTime == 0 || (scan.bitDepth != 4 && scan.bitDepth != 8)) return std::nullopt;
    return scan;
}

}  // namespace ksr::sim
