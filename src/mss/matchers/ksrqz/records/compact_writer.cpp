#include <tuple>
#include <utility>

#include "mss/matchers/ksrqz/records/compact.h"
#include "mss/matchers/ksrqz/records/compact_layout.h"
#include "mss/matchers/ksrqz/records/foreground_codec.h"

namespace ksr::m3 {
namespace {

using namespace compact;

constexpr uint16_t kLastViewHeader = kNewStyle | kEnciphered | kLittleEndian | kTaggedBlocks;

Outcome<Bytes> writeViewHeader(const FingerView& view, ViewRole role) {
    const auto [x, y] = view.origin;
    if (std::min(x, y) < 0 || std::max(x, y) > kLargestOrigin) return Status::kInternalError;

    const Kind featureKind = view.purpose == kForEnrollment ? Kind::kEnrollmentSample : Kind::kProbe;
    ByteWriter writer;
    writer.u8(kBlockVersion)
        .u32(static_cast<uint32_t>(role == ViewRole::kFeatureSet ? featureKind : Kind::kTemplateView));
    writer.u8(view.defaultMinutiaAttribute).u8(view.viewAttribute);
    writer.u16(static_cast<uint16_t>(x)).u16(static_cast<uint16_t>(y));
    return writer.u32(view.foregroundArea).u8(view.sensorKind).take();
}

void writeCoordinate(ByteWriter& writer, int value, int firstLong) {
    if (value >= firstLong) writer.u8(static_cast<uint8_t>(firstLong | value >> 8));
    writer.u8(static_cast<uint8_t>(value));
}

// From the top down.
Outcome<Bytes> writeMinutiae(Minutiae minutiae) {
    std::ranges::stable_sort(minutiae, {},
                             [](const MinutiaRecord& m) { return std::tuple(m.position.y, m.position.x); });
    ByteWriter writer;
    writer.u8(static_cast<uint8_t>(minutiae.size()));
    int previousY = 0;
    for (const MinutiaRecord& minutia : minutiae) {
        const auto [x, y] = minutia.position;
        const int step = y - std::exchange(previousY, y);
        if (step < 0 || step > kLargestStep || y > kLargestY || x < 0 || x > kLargestX) return Status::kInternalError;
        writeCoordinate(writer, step, kLongStep);
        writeCoordinate(writer, x, kLongX);
        writer.u8(wrapAngle(-minutia.angle)).u8(minutia.quality);
    }
    return writer.take();
}

// As many of the best as fit beside the `taken` bytes of the rest of the record.
Outcome<Bytes> writeBestMinutiae(Minutiae ranked, size_t taken, Budget budget) {
    for (;; ranked.truncate(ranked.size() - 1)) {
        Outcome<Bytes> block = writeMinutiae(ranked);
        if (!block.ok() || !budget || taken + block->size() <= *budget || ranked.empty()) return block;
    }
}

ByteWriter& beginBlock(ByteWriter& writer, Tag tag, uint16_t length) {
    return writer.u8(static_cast<uint8_t>(tag)).u16(length);
}

// One byte for each of the minutiae that a view could have.
void writeSlots(ByteWriter& writer, Tag tag, const Minutiae& ranked, uint8_t MinutiaRecord::* field, uint8_t unused) {
    beginBlock(writer, tag, kMostMinutiae);
    for (const MinutiaRecord& minutia : ranked) writer.u8(minutia.*field);
    writer.fill(kMostMinutiae - ranked.size(), unused);
}

Bytes writeTaggedBlocks(const FingerView& view, const Minutiae& ranked, ViewRole role, Budget budget) {
    ByteWriter writer;
    if (const std::optional<EngineVersion>& version = view.version) {
        beginBlock(writer, Tag::kVersion, 6).u8(version->major).u8(version->minor).u8(version->revision);
        writer.u16be(version->build).u8(version->further);
    }
    if (role == ViewRole::kTemplateView) {
        if (view.furtherAttribute) beginBlock(writer, Tag::kFurtherAttribute, 1).u8(*view.furtherAttribute);
        // A budget has no room for two such tables, and the reader can work out the weights.
        if (view.hasNeighbourWeights && !(budget && view.hasMinutiaAttributes)) {
            writeSlots(writer, Tag::kNeighbourWeights, ranked, &MinutiaRecord::neighbourWeight, 0);
        }
        if (view.hasMinutiaAttributes) {
            writeSlots(writer, Tag::kMinutiaAttributes, ranked, &MinutiaRecord::attribute,
                       view.defaultMinutiaAttribute);
        }
    }
    if (view.hasFingerQuality) beginBlock(writer, Tag::kFingerQuality, 1).u8(view.fingerQuality);
    if (role == ViewRole::kFeatureSet) beginBlock(writer, Tag::kPurpose, 4).u32(view.purpose);
    return writer.u8(static_cast<uint8_t>(Tag::kEnd)).take();
}

Outcome<Bytes> writeView(const FingerView& view, ViewRole role, uint16_t headerWord, Budget budget,
                         const BodyCipher& cipher) {
    Minutiae ranked = view.minutiae;
    std::ranges::stable_sort(ranked, minutiaBetter);

    const Outcome<Bytes> header = writeViewHeader(view, role);
    M3_TRY(header.status());
    const Outcome<Bytes> map = writeForegroundMap(view.foreground);
    M3_TRY(map.status());
    const Bytes tagged = writeTaggedBlocks(view, ranked, role, budget);
    const Outcome<Bytes> minutiae =
        writeBestMinutiae(ranked, kFrameSize + header->size() + map->size() + tagged.size(), budget);
    M3_TRY(minutiae.status());

    Bytes body = ByteWriter().bytes(*header).bytes(*minutiae).bytes(*map).bytes(tagged).take();
    cipher.encipher(body, std::endian::little);
    return ByteWriter().u16(headerWord).u16(static_cast<uint16_t>(body.size())).bytes(body).u8(kEndMarker).take();
}

}  // namespace

Outcome<Bytes> m3WriteCompactView(const FingerView& view, Budget budget, const BodyCipher& cipher) {
    return writeView(view, ViewRole::kFeatureSet, kLastViewHeader, budget, cipher);
}

Outcome<Bytes> m3WriteCompactTemplate(const Template& stored, Budget budget, const BodyCipher& cipher) {
    if (stored.views.empty()) return Status::kInternalError;
    ByteWriter writer;
    size_t viewsLeft = stored.views.size();
    for (const FingerView& view : stored.views) {
        // What one view leaves of its share goes to the rest.
        const Budget share = budget ? Budget((*budget - std::min(*budget, writer.size())) / viewsLeft) : std::nullopt;
        const uint16_t headerWord = --viewsLeft > 0 ? kLastViewHeader | kAnotherViewFollows : kLastViewHeader;
        const Outcome<Bytes> record = writeView(view, ViewRole::kTemplateView, headerWord, share, cipher);
        M3_TRY(record.status());
        writer.bytes(*record);
    }
    return writer.take();
}

}  // namespace ksr::m3
