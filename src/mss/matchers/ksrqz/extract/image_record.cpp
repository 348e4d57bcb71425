/*
 * Parses a finger image record field by field and yields a view of its pixels with their size,
 * resolution and sensor kind. The format selects one of two parsers, and both read the fields
 * strictly in byte order through one ByteReader. A failed check only marks that reader and parsing
 * goes on; takePixels, where both parsers end, turns the mark into kBadImageRecord. A new return
 * path that bypasses takePixels would lose the failures noted before it.
 */
#include "mss/matchers/ksrqz/extract/image_record.h"

#include "mss/matchers/ksrqz/extract/capture_device.h"

namespace ksr::m3 {
namespace {

constexpr uint32_t kImageMagic = 0x46495200;  // "FIR"
constexpr uint32_t kFingerHeaderSize = 14;
constexpr uint32_t kRawHeaderSize = 112;
constexpr uint32_t kPixelDepth = 8;
constexpr uint8_t kLastFingerPosition = 10;
constexpr uint8_t kPerInch = 1;
constexpr uint8_t kPerCentimetre = 2;

// One side of the image. The length is 64 bits wide so that the multiplication by 1000 in isUsable
// cannot overflow, even for a 32-bit length from a raw header.
struct Extent {
    uint64_t pixels = 0;
    uint32_t resolution = 0;
};

bool isUsableResolution(uint32_t resolution) { return resolution >= 300 && resolution <= 1000; }

// The resolution test must come first, as it also keeps a zero out of the division. At 500 pixels
// per inch, 800 pixels give 1600 and pass as a width, while 801 give 1602 and fail.
bool isUsable(Extent extent, uint32_t mostMilliInches) {
    return isUsableResolution(extent.resolution) && extent.pixels * 1000 / extent.resolution <= mostMilliInches;
}

// The image whose pixels begin at the reader and take no more than `room` bytes.
Outcome<FingerImage> takePixels(ByteReader& reader, Extent across, Extent down, uint64_t room, SensorKindCode kind) {
    // These limits also bound the product and the casts below: at 1000 pixels per inch the sides
    // are at most 1600 and 1500. A side of zero passes here, and normaliseResolution rejects the
    // empty image later.
    if (!isUsable(across, 1600) || !isUsable(down, 1500)) return Status::kBadImageRecord;
    const uint64_t count = across.pixels * down.pixels;
    const ByteView pixels = reader.bytes(static_cast<size_t>(count));
    if (!reader.ok() || count > room) return Status::kBadImageRecord;
    return FingerImage{pixels, static_cast<int>(across.pixels), static_cast<int>(down.pixels),
                       static_cast<int>(across.resolution), kind};
}

void require(ByteReader& reader, bool condition) {
    if (!condition) reader.fail();
}

// From the scale units to the vertical image resolution. Pixels must be square.
uint32_t readResolution(ByteReader& reader) {
    const uint8_t units = reader.u8();
    require(reader, units == kPerInch || units == kPerCentimetre);
    // Each call consumes two bytes, so the four calls below must keep their order. 197 per
    // centimetre becomes 197 * 254 / 100 = 500 per inch.
    const auto next = [&]() -> uint32_t { return units == kPerInch ? reader.u16be() : reader.u16be() * 254 / 100; };

    require(reader, isUsableResolution(next()));  // of the scan, across
    require(reader, isUsableResolution(next()));  // of the scan, down
    const uint32_t resolution = next();
    require(reader, next() == resolution);
    return resolution;
}

// The two standards differ only in ANSI's product identifier.
Outcome<FingerImage> readStandardImageRecord(ByteView record, bool hasProductId) {
    ByteReader reader(record);
    require(reader, reader.u32be() == kImageMagic);
    reader.skip(4);                        // version
    require(reader, reader.u16be() == 0);  // the top of the 48-bit length
    const uint32_t recordLength = reader.u32be();
    // ISO records lack these four bytes, so nothing may be read for them or every later field
    // would shift.
    const uint32_t productId = hasProductId ? reader.u32be() : 0;
    const uint16_t deviceId = reader.u16be();
    reader.skip(2);                     // acquisition level
    require(reader, reader.u8() == 1);  // fingers
    const uint32_t resolution = readResolution(reader);
    require(reader, reader.u8() == kPixelDepth);
    require(reader, reader.u8() == 0);  // compression
    reader.skip(2);

    const size_t blockStart = reader.position();
    const uint32_t blockLength = reader.u32be();
    require(reader, reader.u8() <= kLastFingerPosition);
    require(reader, reader.u8() == 1);  // views
    require(reader, reader.u8() == 1);  // view number
    reader.skip(2);                     // quality, impression type
    const Extent across{reader.u16be(), resolution};
    const Extent down{reader.u16be(), resolution};
    reader.skip(1);

    // The block is measured from its own length field. The record may be followed by further
    // bytes, but the block may not reach beyond the stated record length.
    require(reader, recordLength <= record.size() && fitsWithin(blockStart, blockLength, recordLength));
    // If this fails, the subtraction in the last line wraps round to a huge room, but the marked
    // reader still gets the record rejected.
    require(reader, blockLength >= kFingerHeaderSize);
    // An ISO record gets kind 0 and goes on; an ANSI record whose identifiers yield no kind is
    // refused.
    const std::optional<SensorKindCode> kind = hasProductId ? sensorKindFromProductId(productId, deviceId) : 0;
    if (!kind) return Status::kBadImageRecord;
    return takePixels(reader, across, down, blockLength - kFingerHeaderSize, *kind);
}

void requireWords(ByteReader& reader, std::initializer_list<uint32_t> words) {
    for (const uint32_t word : words) require(reader, reader.u32() == word);
}

// The fields up to the pixels add up to kRawHeaderSize, so a changed skip or word list must keep
// the sum at 112. Words are read with u32, unlike the big-endian fields of the standard records.
Outcome<FingerImage> readRawImageRecord(ByteView record) {
    ByteReader reader(record);
    const uint32_t recordLength = reader.u32();
    require(reader, recordLength >= kRawHeaderSize && recordLength <= record.size());
    requireWords(reader, {0, 1, 0});
    const uint64_t secondDevice = reader.u64();
    const uint64_t firstDevice = reader.u64();
    requireWords(reader, {100, 0, kRawHeaderSize});
    requireWords(reader.skip(12), {1, 2});
    Extent across{reader.u32()};
    Extent down{reader.u32()};
    across.resolution = reader.u32();
    down.resolution = reader.u32();
    requireWords(reader, {kPixelDepth, 2});
    requireWords(reader.skip(4), {2, 0, 1, 0});
    reader.skip(4);

    // The device that is stored second is looked up first; the other counts only if that gives 0.
    SensorKindCode kind = lookupSensorKind(firstDevice);
    if (kind == 0) kind = lookupSensorKind(secondDevice);
    return takePixels(reader, across, down, recordLength - kRawHeaderSize, kind);
}

}  // namespace

Outcome<FingerImage> readImageRecord(ByteView record, Format format) {
    switch (format) {
        case Format::kAnsiImage: return readStandardImageRecord(record, true);
        case Format::kIsoImage: return readStandardImageRecord(record, false);
        case Format::kRawImage: return readRawImageRecord(record);
        default: return Status::kInvalidArgument;
    }
}

}  // namespace ksr::m3
