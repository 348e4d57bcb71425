#include "dss/fss/page.h"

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

uint32_t checkValueOf(const FssPage& page) {
    const FssPageKind kind{page[kKindAt]};
    if (kind == FssPageKind::FileNext) {
        return palCryptoCrc32(slice(page, kFieldsAt, kContinuationFieldsSize), palCryptoCrc32(fssPageData(page, 1)));
    }
    // A directory's attributes may be programmed later, so its check leaves them out.
    const uint32_t dataCheck = kind == FssPageKind::Directory ? 0 : palCryptoCrc32(fssPageData(page, 0));
    return palCryptoCrc32(slice(page, kFieldsAt, kEntryDataAt - kFieldsAt), dataCheck);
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
    info.committed = reader.u8() == kFssMark;
    // A mark that was begun counts, so that one stray bit in a block that is being erased cannot revive a page.
    info.obsolete = reader.u8() != kFssErased;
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
    info.entry.id = reader.u16();
    info.entry.parent = reader.u16();
    return info;
}

bool fssCheckPage(const FssPage& page) {
    return FssPageKind{page[kKindAt]} <= FssPageKind::FileNext && loadU32(page, kCheckAt) == checkValueOf(page);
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
    storeU32(page, kCheckAt, checkValueOf(page));
    return page;
}

ByteView fssPageData(const FssPage& page, size_t sequence) {
    return ByteView(page).subspan(sequence == 0 ? kEntryDataAt : kContinuationDataAt);
}

}  // namespace ksr
