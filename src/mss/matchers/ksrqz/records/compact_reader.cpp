#include "mss/matchers/ksrqz/records/compact.h"
#include "mss/matchers/ksrqz/records/compact_layout.h"
#include "mss/matchers/ksrqz/records/foreground_codec.h"

namespace ksr::m3 {
namespace {

using namespace compact;

// The header words of the old style, which has one view and no tagged blocks.
constexpr uint16_t kOldPlain = '/';
constexpr uint16_t kOldEnciphered = 'J';

uint16_t readU16(ByteReader& reader, std::endian order) {
    return order == std::endian::little ? reader.u16() : reader.u16be();
}

uint32_t readU32(ByteReader& reader, std::endian order) {
    return order == std::endian::little ? reader.u32() : reader.u32be();
}

struct Frame {
    uint16_t headerWord = 0;  // as the new style would have it
    std::endian order = std::endian::little;
    ByteView body;
};

std::endian byteOrderOf(uint16_t littleEndianWord) {
    const bool swapped = littleEndianWord == kOldPlain << 8 || littleEndianWord == kOldEnciphered << 8 ||
                         (littleEndianWord & (kNewStyle | kNewStyle >> 8)) == kNewStyle >> 8;
    return swapped ? std::endian::big : std::endian::little;
}

std::optional<uint16_t> checkHeaderWord(uint16_t word, std::endian order) {
    if (word == kOldPlain) return kNewStyle;
    if (word == kOldEnciphered) return kNewStyle | kEnciphered;
    if (!(word & kNewStyle) || ((word & kLittleEndian) != 0) != (order == std::endian::little)) return std::nullopt;
    if ((word & kEnciphered) && (word & kUnknownCipher)) return std::nullopt;
    return word;
}

Outcome<Frame> readFrame(ByteReader& reader) {
    const std::endian order = byteOrderOf(ByteReader(reader).u16());
    const std::optional<uint16_t> headerWord = checkHeaderWord(readU16(reader, order), order);
    const ByteView body = reader.bytes(readU16(reader, order));
    if (!headerWord || reader.u8() != kEndMarker) return Status::kBadMinutiaeRecord;
    return Frame{*headerWord, order, body};
}

// Parses a deciphered body into a new view.
class BodyParser {
public:
    BodyParser(ByteView body, std::endian order, FingerView& view) : reader_(body), order_(order), view_(view) {}

    Status parse(ViewRole role, bool hasTaggedBlocks) {
        const Status status = readBlocks(role, hasTaggedBlocks);
        // The zeros read beyond the end may have looked like any fault.
        return reader_.ok() ? status : Status::kMoreData;
    }

private:
    static Status require(bool condition) { return condition ? Status::kOk : Status::kBadMinutiaeRecord; }

    Status readBlocks(ViewRole role, bool hasTaggedBlocks) {
        M3_TRY(readViewHeader(role));
        M3_TRY(readMinutiae());
        M3_TRY(readForegroundMap(reader_, view_.foreground));
        if (!hasTaggedBlocks) return Status::kOk;
        for (Tag tag{reader_.u8()}; tag != Tag::kEnd; tag = Tag{reader_.u8()}) {
            M3_TRY(readTaggedBlock(tag, reader_.bytes(readU16(reader_, order_))));
        }
        return Status::kOk;
    }

    Status readViewHeader(ViewRole role) {
        constexpr uint8_t kVersionBits = 0x3F;
        constexpr uint8_t kLaterCompatibleVersion = 7;
        const uint8_t version = reader_.u8();
        const Kind kind{readU32(reader_, order_)};
        view_.purpose = kind == Kind::kEnrollmentSample ? kForEnrollment : kForMatching;
        view_.defaultMinutiaAttribute = reader_.u8();
        view_.viewAttribute = reader_.u8();
        view_.origin = {readU16(reader_, order_), readU16(reader_, order_)};
        view_.foregroundArea = readU32(reader_, order_);
        view_.sensorKind = reader_.u8();

        M3_TRY(require((version & kVersionBits) <= kBlockVersion || version == kLaterCompatibleVersion));
        M3_TRY(require(role == ViewRole::kTemplateView ? kind == Kind::kTemplateView
                                                       : kind == Kind::kEnrollmentSample || kind == Kind::kProbe));
        return require(std::max(view_.origin.x, view_.origin.y) <= kLargestOrigin &&
                       view_.foregroundArea <= kLargestArea);
    }

    int readCoordinate(int first, int firstLong) {
        return first < firstLong ? first : (first - firstLong) << 8 | reader_.u8();
    }

    Status readMinutiae() {
        constexpr uint8_t kStepBits = 0x1F;
        const size_t count = reader_.u8();
        M3_TRY(require(count <= kMostMinutiae));
        MinutiaRecord minutia{.attribute = view_.defaultMinutiaAttribute};
        while (view_.minutiae.size() < count) {
            minutia.position.y += readCoordinate(reader_.u8() & kStepBits, kLongStep);
            minutia.position.x = readCoordinate(reader_.u8(), kLongX);
            minutia.angle = wrapAngle(-reader_.u8());
            minutia.quality = reader_.u8();
            view_.minutiae.append(minutia);
        }
        return require(minutia.position.y <= kLargestY);
    }

    // Leaves the minutiae in the order of rank, which the values have.
    Status readSlots(ByteView values, uint8_t MinutiaRecord::* field) {
        std::ranges::stable_sort(view_.minutiae, minutiaBetter);
        for (size_t i = 0; i < std::min(values.size(), view_.minutiae.size()); ++i)
            view_.minutiae[i].*field = values[i];
        return require(values.size() <= kMostMinutiae);
    }

    Status readTaggedBlock(Tag tag, ByteView content) {
        ByteReader block(content);
        switch (tag) {
            case Tag::kMinutiaAttributes:
                view_.hasMinutiaAttributes = true;
                return readSlots(content, &MinutiaRecord::attribute);
            case Tag::kNeighbourWeights:
                view_.hasNeighbourWeights = true;
                return readSlots(content, &MinutiaRecord::neighbourWeight);
            case Tag::kFingerQuality:
                view_.hasFingerQuality = true;
                view_.fingerQuality = block.u8();
                break;
            case Tag::kFurtherAttribute: view_.furtherAttribute = block.u8(); break;
            case Tag::kVersion: view_.version = {block.u8(), block.u8(), block.u8(), block.u16be(), block.u8()}; break;
            case Tag::kPurpose: view_.purpose = readU32(block, order_); break;
            default: return Status::kOk;
        }
        return require(block.ok() && block.atEnd());
    }

    ByteReader reader_;
    std::endian order_;
    FingerView& view_;
};

Status narrowPurpose(FingerView& view, Purpose requested) {
    view.purpose &= requested & kForEverything;
    const bool allowed = requested & kAnyOfThese ? view.purpose != 0 : view.purpose != 0 && view.purpose == requested;
    return allowed ? Status::kOk : Status::kPurposeNotAllowed;
}

Outcome<FingerView> readView(const Frame& frame, ViewRole role, Purpose purpose, const BodyCipher& cipher) {
    Bytes body = copyOf(frame.body);
    if (frame.headerWord & kEnciphered) cipher.decipher(body, frame.order);

    FingerView view;
    M3_TRY(BodyParser(body, frame.order, view).parse(role, frame.headerWord & kTaggedBlocks));
    M3_TRY(narrowPurpose(view, purpose));
    computeViewGeometry(view);
    return view;
}

}  // namespace

Outcome<FingerView> m3ReadCompactView(ByteView record, ViewRole role, Purpose purpose, const BodyCipher& cipher) {
    ByteReader reader(record);
    const Outcome<Frame> frame = readFrame(reader);
    M3_TRY(frame.status());
    return readView(*frame, role, purpose, cipher);
}

Outcome<Template> m3ReadCompactTemplate(ByteView record, Purpose purpose, const BodyCipher& cipher) {
    ByteReader reader(record);
    Template stored;
    while (!stored.views.full()) {
        const Outcome<Frame> frame = readFrame(reader);
        M3_TRY(frame.status());
        const Outcome<FingerView> view = readView(*frame, ViewRole::kTemplateView, purpose, cipher);
        M3_TRY(view.status());
        stored.views.append(*view);
        if (!(frame->headerWord & kAnotherViewFollows)) break;
    }
    return stored;
}

}  // namespace ksr::m3
