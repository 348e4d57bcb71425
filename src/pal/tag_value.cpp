#include "pal/tag_value.h"

namespace ksr {
namespace {

constexpr size_t kRecordHeaderSize = 4;

enum class Keep { Copy, Reference };

PalStatus palTagValAddEntry(TagValContainer& container, uint32_t tag, ByteView data, Keep keep) {
    if (tag > kLastTag || data.size() > kLongestTagValue) return palFail(PAL_STATUS_INVALID_PARAMETER);
    TagValEntry entry{static_cast<uint16_t>(tag), data.empty() ? ByteView() : data};
    if (keep == Keep::Copy) entry.storage = secretCopyOf(data);
    container.entries.push_back(std::move(entry));
    return PAL_STATUS_SUCCESS;
}

PalStatus palTagValParseBuffer(TagValContainer& container, ByteView blob, Keep keep) {
    if (blob.empty()) return palFail(PAL_STATUS_FAILED);
    for (ByteReader reader(blob); !reader.atEnd();) {
        const uint16_t tag = reader.u16();
        const ByteView data = reader.bytes(reader.u16());
        if (!reader.ok()) return palFail(PAL_STATUS_INVALID_PARAMETER);
        PAL_TRY(palTagValAddEntry(container, tag, data, keep));
    }
    return PAL_STATUS_SUCCESS;
}

template <class Number>
Result<Number> numberAt(const TagValContainer& container, uint32_t tag) {
    PAL_TRY_ASSIGN(const ByteView data, palTagValGetByteDataPropertyByRef(container, tag));
    if (data.size() > sizeof(Number)) return palFail(PAL_STATUS_INVALID_PARAMETER);
    std::array<uint8_t, 4> extended{};
    storeBytes(extended, 0, data);
    return static_cast<Number>(loadU32(extended, 0));
}

}  // namespace

size_t TagValContainer::totalSize() const {
    size_t size = 0;
    for (const TagValEntry& entry : entries) size += kRecordHeaderSize + entry.data().size();
    return size;
}

PalStatus palTagValSetDwordProperty(TagValContainer& container, uint32_t tag, uint32_t value) {
    return palTagValSetBlobDataProperty(container, tag, ByteWriter().u32(value).take());
}

PalStatus palTagValSetWordProperty(TagValContainer& container, uint32_t tag, uint16_t value) {
    return palTagValSetBlobDataProperty(container, tag, ByteWriter().u16(value).take());
}

PalStatus palTagValSetByteProperty(TagValContainer& container, uint32_t tag, uint8_t value) {
    return palTagValSetBlobDataProperty(container, tag, std::array{value});
}

PalStatus palTagValSetBlobDataProperty(TagValContainer& container, uint32_t tag, ByteView data) {
    return palTagValAddEntry(container, tag, data, Keep::Copy);
}

PalStatus palTagValSetBlobDataPropertyByRef(TagValContainer& container, uint32_t tag, ByteView data) {
    return palTagValAddEntry(container, tag, data, Keep::Reference);
}

const TagValEntry* palTagValFindEntry(const TagValContainer& container, uint32_t tag) {
    const auto found = std::ranges::find(container.entries, tag, &TagValEntry::tag);
    return found == container.entries.end() ? nullptr : &*found;
}

Result<uint32_t> palTagValGetDwordProperty(const TagValContainer& container, uint32_t tag) {
    return numberAt<uint32_t>(container, tag);
}

Result<uint16_t> palTagValGetWordProperty(const TagValContainer& container, uint32_t tag) {
    return numberAt<uint16_t>(container, tag);
}

Result<uint8_t> palTagValGetByteProperty(const TagValContainer& container, uint32_t tag) {
    return numberAt<uint8_t>(container, tag);
}

Result<ByteView> palTagValGetByteDataPropertyByRef(const TagValContainer& container, uint32_t tag) {
    if (const TagValEntry* const entry = palTagValFindEntry(container, tag)) return entry->data();
    palTrace(PAL_TRACE_LEVEL_VERBOSE);
    return PAL_STATUS_TAG_NOT_FOUND;
}

PalStatus palTagValGetBlobDataProperty(const TagValContainer& container, uint32_t tag, ByteSpan destination) {
    PAL_TRY_ASSIGN(const ByteView data, palTagValGetByteDataPropertyByRef(container, tag));
    if (data.size() != destination.size()) return palFail(PAL_STATUS_INVALID_PARAMETER);
    storeBytes(destination, 0, data);
    return PAL_STATUS_SUCCESS;
}

void palTagValRemoveProperty(TagValContainer& container, uint32_t tag) {
    const auto found = std::ranges::find(container.entries, tag, &TagValEntry::tag);
    if (found != container.entries.end()) container.entries.erase(found);
}

PalStatus palTagValSetBlobAsContainerData(TagValContainer& container, ByteView blob) {
    return palTagValParseBuffer(container, blob, Keep::Copy);
}

PalStatus palTagValSetBlobAsContainerDataByRef(TagValContainer& container, ByteView blob) {
    return palTagValParseBuffer(container, blob, Keep::Reference);
}

SecretBytes palTagValGetContainerDataAsBlob(const TagValContainer& container) {
    SecretWriter blob;
    for (const TagValEntry& entry : container.entries) {
        blob.u16(entry.tag).u16(static_cast<uint16_t>(entry.data().size())).bytes(entry.data());
    }
    return blob.take();
}

}  // namespace ksr
