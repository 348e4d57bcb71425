/*
 * Packs a feature record into a compact byte template and reads it back. A flag byte says which
 * optional parts follow; then come the quality, a common origin and the minutiae, singular points
 * and orientation map, in that order. Places are stored as offsets from the origin, so each fits
 * one word with its direction. Reader and writer must agree on the order and the bit positions.
 * The map is written last and gives way when the template would grow too long.
 */
#include "mss/matchers/ksrm1/template_codec.h"

#include "mss/matchers/ksrm1/map_codec.h"

namespace ksr::m1 {
namespace {

enum Flag : uint8_t { kHasQualities = 1, kHasSingularPoints = 2, kHasMap = 4 };
// A template with a bit outside this set is refused, so a new part needs its flag added here.
constexpr int kAllFlags = kHasQualities | kHasSingularPoints | kHasMap;

// The origin lies between -2048 and 2047 on each axis; with the bias it becomes 0 to 4095, which
// fills the 12 bits.
constexpr int kOriginBias = 2048;
constexpr int kOriginBits = 12;
constexpr int kLargestOffset = 2047;

// A minutia or a singular point in one word: x in bits 21 to 31, y in 10 to 20, a type in 8 and 9, the direction below.
struct Word {
    static Word read(ByteReader& in) {
        const uint32_t bits = in.u32();
        const auto field = [bits](int shift, uint32_t mask) { return static_cast<int>(bits >> shift & mask); };
        const Word word{{field(21, kLargestOffset), field(10, kLargestOffset)}, field(8, 3), field(0, UINT8_MAX)};
        // A direction has 8 bits and could exceed a full turn. The word is returned all the same,
        // so callers must check the reader before they use the result.
        if (word.direction >= kFullTurn) in.fail();
        return word;
    }

    bool fits() const { return std::min(offset.x, offset.y) >= 0 && std::max(offset.x, offset.y) <= kLargestOffset; }
    // x is made unsigned first because 2047 shifted by 21 would overflow an int. Offsets (3, 5),
    // type code 1 and direction 7 give 6291456 + 5120 + 256 + 7 = 6296839.
    uint32_t bits() const { return static_cast<uint32_t>(offset.x) << 21 | offset.y << 10 | typeCode << 8 | direction; }

    Point offset;
    int typeCode;
    int direction;
};

// The position is the code stored in templates, so reordering this list would change how existing
// ones are read. Code 0 also stands for a type that is not listed.
constexpr int kTypeOfCode[] = {0, kCore, kWhorl, kDelta};

int codeOfType(int type) {
    const int* const found = std::ranges::find(kTypeOfCode, type);
    return found == std::end(kTypeOfCode) ? 0 : static_cast<int>(found - kTypeOfCode);
}

uint8_t flagsFor(const M1FeatureRecord& record, const WriterParameters& parameters) {
    const auto hasQuality = [](const Minutia& minutia) { return minutia.quality != kNoQuality; };
    uint8_t flags = 0;
    // One minutia with a quality is enough; the others then store their kNoQuality value too.
    if (parameters.writeQualities && std::ranges::any_of(record.minutiae, hasQuality)) flags |= kHasQualities;
    if (parameters.writeSingularPoints && !record.singularPoints.empty()) flags |= kHasSingularPoints;
    if (parameters.writeMap && !record.map.empty()) flags |= kHasMap;
    return flags;
}

Point originOf(const M1FeatureRecord& record, uint8_t flags) {
    Point origin{kOriginBias - 1, kOriginBias - 1};
    const auto include = [&](Point at) {
        // The origin ends at the smallest x and y, but never below -2048. A point beyond that gets
        // a negative offset and is left out later.
        origin = {std::clamp(at.x, -kOriginBias, origin.x), std::clamp(at.y, -kOriginBias, origin.y)};
    };
    for (const Minutia& minutia : record.minutiae) include(minutia.at);
    // Singular points that will not be written must not pull the origin away, since that would use
    // up offset range the minutiae need.
    if (flags & kHasSingularPoints) {
        for (const SingularPoint& point : record.singularPoints) include(point.at);
    }
    return origin;
}

void writeMinutiae(std::span<const Minutia> minutiae, Point origin, size_t most, bool qualities, ByteWriter& out) {
    // The count stands before the entries but is known only after the filter, so the entries are
    // collected separately.
    ByteWriter list;
    uint16_t count = 0;
    for (const Minutia& minutia : minutiae) {
        const Word word{minutia.at - origin, 0, minutia.direction};
        // A minutia out of range is skipped without using up the limit. With the origin at x -30,
        // a minutia at 2030 has offset 2060 and is dropped.
        if (count == std::min(most, kMostMinutiae) || !word.fits()) continue;
        list.u32(word.bits());
        if (qualities) list.u8(static_cast<uint8_t>(minutia.quality));
        ++count;
    }
    out.u16(count).bytes(list.written());
}

void writeSingularPoints(const M1SingularPointList& points, Point origin, size_t most, bool coresOnly,
                         ByteWriter& out) {
    ByteWriter list;
    uint8_t count = 0;
    for (const SingularPoint& point : points) {
        const Word word{point.at - origin, codeOfType(point.type), point.direction};
        if (count == std::min(most, kMostSingularPoints) || !word.fits() || (coresOnly && point.type != kCore))
            continue;
        list.u32(word.bits());
        ++count;
    }
    // With coresOnly and no core this writes a count of 0, which the reader still expects because
    // the flag is set.
    out.u8(count).bytes(list.written());
}

// Minutiae and singular points take little more than half of a template, so an emptied map always fits.
Bytes encodeMapWithin(Image map, size_t room) {
    // The map is a copy, so wiping rows from the last one upwards leaves the record unchanged.
    Bytes codes = m1EncodeOrientationMap(map);
    for (int row = map.height() - 1; codes.size() > room; --row) {
        std::fill_n(map.row(row), map.width(), kNoOrientation);
        codes = m1EncodeOrientationMap(map);
    }
    return codes;
}

// A count that is too large fails the reader and counts as none.
size_t checkedCount(size_t count, size_t most, ByteReader& in) {
    if (count > most) in.fail();
    return in.ok() ? count : 0;
}

}  // namespace

Bytes m1WriteTemplate(const M1FeatureRecord& record, const WriterParameters& parameters) {
    const uint8_t flags = flagsFor(record, parameters);
    const Point origin = originOf(record, flags);

    ByteWriter out;
    // An origin of (100, -30) is stored as 2148 * 4096 + 2018 = 8800226.
    out.u8(flags).u8(record.quality).u24((origin.x + kOriginBias) << kOriginBits | (origin.y + kOriginBias));
    writeMinutiae(record.minutiae, origin, parameters.mostMinutiae, flags & kHasQualities, out);
    if (flags & kHasSingularPoints) {
        writeSingularPoints(record.singularPoints, origin, parameters.mostSingularPoints, parameters.writeCoresOnly,
                            out);
    }
    if (flags & kHasMap) out.bytes(encodeMapWithin(record.map, kLongestTemplate - out.size()));
    return out.take();
}

std::optional<M1FeatureRecord> m1ReadTemplate(ByteView bytes) {
    ByteReader in(bytes);
    M1FeatureRecord record;
    const uint8_t flags = in.u8();
    if (flags & ~kAllFlags) return std::nullopt;
    record.quality = in.u8();
    // The cast to int matters: with unsigned numbers, taking off the bias would wrap around for
    // negative origins.
    const auto corner = static_cast<int>(in.u24());
    const Point origin{(corner >> kOriginBits) - kOriginBias, corner % (1 << kOriginBits) - kOriginBias};

    // The count is checked before the resize, so a bad one never decides how much memory is taken.
    record.minutiae.resize(checkedCount(in.u16(), kMostMinutiae, in));
    for (Minutia& minutia : record.minutiae) {
        const Word word = Word::read(in);
        // Values in braces are evaluated from left to right, and the quality byte follows its word
        // in the template.
        minutia = {origin + word.offset, word.direction, flags & kHasQualities ? in.u8() : kNoQuality};
    }
    if (flags & kHasSingularPoints) record.singularPoints.resize(checkedCount(in.u8(), kMostSingularPoints, in));
    for (SingularPoint& point : record.singularPoints) {
        const Word word = Word::read(in);
        point = {origin + word.offset, word.direction, kTypeOfCode[word.typeCode]};
    }
    if (flags & kHasMap) record.map = m1DecodeOrientationMap(in);

    // The reads above are not checked one by one; a failure in any of them discards the whole
    // record here.
    if (!in.ok()) return std::nullopt;
    return record;
}

}  // namespace ksr::m1
