#include "dss/fss/page.h"

#include <bit>
#include <unordered_map>

#include "pal/clock.h"
#include "pal/crypto/checksum.h"
#include "pal/text.h"

namespace ksr {
namespace {

constexpr size_t kKindAt = 2;
constexpr size_t kCheckAt = 4;
constexpr size_t kFieldsAt = 8;
constexpr size_t kEntryDataAt = 32;
constexpr size_t kContinuationFieldsSize = 4;
constexpr size_t kContinuationDataAt = 16;

constexpr size_t kEntryCapacity = kFssPageSize - kEntryDataAt;
constexpr size_t kContinuationCapacity = kFssPageSize - kContinuationDataAt;
constexpr uint32_t kDirectorySize = 0xFFFF;

struct CheckedRange {
    size_t at;
    size_t size;
};

// What the check value covers, in the order in which it takes the bytes.
std::array<CheckedRange, 2> checkedRangesOf(FssPageKind kind) {
    constexpr CheckedRange kEntryFields{kFieldsAt, kEntryDataAt - kFieldsAt};
    if (kind == FssPageKind::FileNext) {
        return {{{kContinuationDataAt, kContinuationCapacity}, {kFieldsAt, kContinuationFieldsSize}}};
    }
    // A directory's attributes may be programmed later, so its check leaves them out.
    if (kind == FssPageKind::Directory) return {{kEntryFields, {}}};
    return {{{kEntryDataAt, kEntryCapacity}, kEntryFields}};
}

uint32_t checkValueOf(const FssPage& page, FssPageKind kind) {
    uint32_t check = 0;
    for (const CheckedRange& range : checkedRangesOf(kind)) {
        check = palCryptoCrc32(slice(page, range.at, range.size), check);
    }
    return check;
}

// The check value is linear in the bytes that it covers: how one flipped bit changes it depends only on where the bit
// lies. So the change tells the bit: within the length of a page no two bits change it alike, nor two bits as one.
using FlipsByChange = std::unordered_map<uint32_t, uint32_t>;  // change of the check value -> bit of the page

FlipsByChange flipsOf(FssPageKind kind) {
    const std::array<CheckedRange, 2> ranges = checkedRangesOf(kind);
    Bytes message(ranges[0].size + ranges[1].size);
    const uint32_t ofZeros = palCryptoCrc32(message);
    FlipsByChange flips;
    size_t index = 0;
    for (const CheckedRange& range : ranges) {
        for (size_t at = range.at; at < range.at + range.size; ++at, ++index) {
            for (uint32_t bit = 0; bit < 8; ++bit) {
                message[index] = static_cast<uint8_t>(1 << bit);
                flips.emplace(palCryptoCrc32(message) ^ ofZeros, static_cast<uint32_t>(at * 8 + bit));
            }
            message[index] = 0;
        }
    }
    return flips;
}

const FlipsByChange& flipsFor(FssPageKind kind) {
    static const FlipsByChange kEntry = flipsOf(FssPageKind::FileFirst);
    static const FlipsByChange kDirectory = flipsOf(FssPageKind::Directory);
    static const FlipsByChange kContinuation = flipsOf(FssPageKind::FileNext);
    if (kind == FssPageKind::Directory) return kDirectory;
    return kind == FssPageKind::FileNext ? kContinuation : kEntry;
}

// A directory's check covers so few bytes that no two pairs of bits, and no pair and one bit, change it alike, nor any
// three bits as one or two: so it tells two flipped bits apart as surely as one in the longer pages.
using PairsByChange = std::unordered_map<uint32_t, std::array<uint32_t, 2>>;

PairsByChange directoryPairs() {
    std::vector<std::pair<uint32_t, uint32_t>> single;  // {change, bit}
    for (const auto& [change, bit] : flipsOf(FssPageKind::Directory)) single.emplace_back(change, bit);
    for (uint32_t bit = 0; bit < 32; ++bit) single.emplace_back(1u << bit, static_cast<uint32_t>(kCheckAt * 8) + bit);
    PairsByChange pairs;
    for (size_t a = 0; a < single.size(); ++a) {
        for (size_t b = a + 1; b < single.size(); ++b) {
            pairs.emplace(single[a].first ^ single[b].first, std::array{single[a].second, single[b].second});
        }
    }
    return pairs;
}

void flip(FssPage& page, uint32_t bit) { page[bit / 8] ^= static_cast<uint8_t>(1 << bit % 8); }

int bitsApart(uint8_t a, uint8_t b) { return std::popcount(static_cast<uint8_t>(a ^ b)); }

// Fewer flipped bits than this are put right. More may pass for fewer elsewhere, which would be worse than a loss.
constexpr size_t kMostFlipsRepaired = 2;

// A way to make a page sound: the kind byte that it must have, and the other bits to flip.
struct PageFlips {
    uint8_t kind;
    int kindFlips;
    std::vector<uint32_t> bits;

    size_t count() const { return static_cast<size_t>(kindFlips) + bits.size(); }
};

// The fewest flips that make the page sound as one of that kind, when the check value can tell which they are: those of
// the kind byte, which lies outside it, or one bit of what it covers (two in a directory, or one beside the kind).
std::optional<PageFlips> flipsAs(const FssPage& page, FssPageKind kind) {
    const uint8_t stored = page[kKindAt];
    auto byte = static_cast<uint8_t>(kind);
    // A file and the system file share their check, and the name tells them apart: either byte will do.
    const auto system = static_cast<uint8_t>(FssPageKind::SystemFile);
    if (kind == FssPageKind::FileFirst && bitsApart(stored, system) < bitsApart(stored, byte)) byte = system;
    PageFlips flips{byte, bitsApart(stored, byte), {}};

    const uint32_t change = loadU32(page, kCheckAt) ^ checkValueOf(page, kind);
    if (change == 0) return flips;
    // With the kind wrong, the check value is that of another page, and two flips of what it covers could pass for one
    // of a page of this kind. Only a directory holds what tells it apart: it never writes the bytes before its
    // attributes.
    const bool unwrittenBeforeAttributes = fssIsBlank(slice(page, kEntryDataAt, kFssAttributesAt - kEntryDataAt));
    if (flips.kindFlips > 0 && !(kind == FssPageKind::Directory && unwrittenBeforeAttributes)) return std::nullopt;
    if (std::has_single_bit(change)) {
        flips.bits = {static_cast<uint32_t>(kCheckAt * 8 + std::countr_zero(change))};
        return flips;
    }
    const FlipsByChange& singles = flipsFor(kind);
    if (const auto found = singles.find(change); found != singles.end()) {
        flips.bits = {found->second};
        return flips;
    }
    if (kind != FssPageKind::Directory) return std::nullopt;
    static const PairsByChange kDirectoryPairs = directoryPairs();
    const auto found = kDirectoryPairs.find(change);
    if (found == kDirectoryPairs.end()) return std::nullopt;
    flips.bits.assign(found->second.begin(), found->second.end());
    return flips;
}

// Nearer the mark than the erased value; the two differ in seven bits, so there is no tie.
bool readsMarked(uint8_t flag) {
    return std::popcount(uint8_t(flag ^ kFssMark)) < std::popcount(uint8_t(flag ^ kFssErased));
}

FssPageKind kindOf(const FssPage& page, std::string_view name) {
    const FssPageKind kind{page[kKindAt]};
    if (kind != FssPageKind::SystemFile && kind != FssPageKind::FileFirst) return kind;
    return name == kFssSysfileName ? FssPageKind::SystemFile : FssPageKind::FileFirst;
}

ByteView contentOfPage(ByteView content, size_t sequence) {
    const ByteView rest =
        sequence == 0 ? content : content.subspan(kEntryCapacity + (sequence - 1) * kContinuationCapacity);
    return rest.first(std::min(rest.size(), sequence == 0 ? kEntryCapacity : kContinuationCapacity));
}

}  // namespace

bool fssIsBlank(ByteView bytes) {
    uint8_t common = kFssErased;
    for (const uint8_t byte : bytes) common &= byte;
    return common == kFssErased;
}

FssPage fssBlankPage() {
    FssPage page;
    page.fill(kFssErased);
    return page;
}

void fssPutName(ByteWriter& writer, std::string_view name) { writer.text(name).fill(kFssLongestName - name.size()); }

std::string fssTakeName(ByteReader& reader) { return std::string(palStrInField(reader.bytes(kFssLongestName))); }

FssPageInfo fssReadPageInfo(const FssPage& page) {
    ByteReader reader(page);
    FssPageInfo info{};
    info.committed = readsMarked(reader.u8());
    const uint8_t obsolete = reader.u8();
    info.obsolete = readsMarked(obsolete);
    info.obsoleteBegun = obsolete != kFssErased;
    info.entry.kind = FssPageKind{reader.u8()};
    info.entry.generation = reader.u8();
    reader.seek(kFieldsAt);
    if (info.continuation()) {
        info.entry.id = reader.u16();
        info.sequence = reader.u16();
        return info;
    }
    reader.u32();  // the time
    info.size = reader.u32();
    info.entry.name = fssTakeName(reader);
    info.entry.kind = kindOf(page, info.entry.name);
    info.entry.id = reader.u16();
    info.entry.parent = reader.u16();
    return info;
}

FssPageInfo fssReadEntryInfo(const FssPage& page) {
    FssPage entry = page;
    if (FssPageKind{entry[kKindAt]} == FssPageKind::FileNext) entry[kKindAt] = uint8_t(FssPageKind::FileFirst);
    return fssReadPageInfo(entry);
}

bool fssCheckPage(const FssPage& page) {
    const FssPageKind kind{page[kKindAt]};
    return kind <= FssPageKind::FileNext && loadU32(page, kCheckAt) == checkValueOf(page, kind);
}

FssPageHealth fssRepairPage(FssPage& page) {
    if (fssCheckPage(page)) return FssPageHealth::Sound;
    std::optional<PageFlips> best;
    bool tied = false;  // two ways with as few flips: nothing tells which is right
    for (const FssPageKind kind : {FssPageKind::Directory, FssPageKind::FileFirst, FssPageKind::FileNext}) {
        const std::optional<PageFlips> flips = flipsAs(page, kind);
        if (!flips || flips->count() > kMostFlipsRepaired) continue;
        if (!best || flips->count() < best->count()) {
            best = flips;
            tied = false;
        } else if (flips->count() == best->count()) {
            tied = true;
        }
    }
    if (!best || tied) return FssPageHealth::Damaged;
    page[kKindAt] = best->kind;
    for (const uint32_t bit : best->bits) flip(page, bit);
    return FssPageHealth::Repaired;
}

size_t fssPagesFor(uint64_t fileSize) {
    if (fileSize <= kEntryCapacity) return 1;
    return static_cast<size_t>(1 + (fileSize - kEntryCapacity + kContinuationCapacity - 1) / kContinuationCapacity);
}

FssPage fssBuildPage(const FssEntry& entry, ByteView content, size_t sequence) {
    const FssPageKind kind = sequence == 0 ? entry.kind : FssPageKind::FileNext;
    ByteWriter writer;
    writer.padTo(kKindAt, kFssErased).u8(static_cast<uint8_t>(kind)).u8(entry.generation).padTo(kFieldsAt);
    if (sequence == 0) {
        writer.u32(palTimeGetSeconds());
        writer.u32(kind == FssPageKind::Directory ? kDirectorySize : static_cast<uint32_t>(content.size()));
        fssPutName(writer, entry.name);
        writer.u16(entry.id).u16(entry.parent);
    } else {
        writer.u16(entry.id).u16(static_cast<uint16_t>(sequence)).padTo(kContinuationDataAt, kFssErased);
    }

    FssPage page = fssBlankPage();
    storeBytes(page, 0, writer.written());
    storeBytes(page, kind == FssPageKind::Directory ? kFssAttributesAt : writer.size(),
               contentOfPage(content, sequence));
    storeU32(page, kCheckAt, checkValueOf(page, kind));
    return page;
}

ByteView fssPageData(const FssPage& page, size_t sequence) {
    return ByteView(page).subspan(sequence == 0 ? kEntryDataAt : kContinuationDataAt);
}

}  // namespace ksr
