// Tag-value containers: an ordered list of byte strings, each under a 16-bit tag.
//
// The serialised form is one record for each entry, back to back: u16 tag, u16 length, the data; little-endian. Several
// entries may have the same tag, and a look-up finds the first. A container belongs to one thread at a time.
#pragma once

#include <variant>

#include "pal/result.h"
#include "pal/secret.h"

namespace ksr {

inline constexpr uint32_t kLastTag = 0xFFEF;  // those above are reserved
inline constexpr size_t kLongestTagValue = 0xFFFF;

struct TagValEntry {
    uint16_t tag;
    std::variant<SecretBytes, ByteView> storage;  // a private copy, or memory that must outlive the container

    ByteView data() const {
        return std::visit([](const auto& bytes) { return ByteView(bytes); }, storage);
    }
};

// An entry moves, and is not copied, when the list grows: views of its data stay valid.
static_assert(std::is_nothrow_move_constructible_v<TagValEntry>);

struct TagValContainer {
    std::vector<TagValEntry> entries;

    // The size of the serialised form.
    size_t totalSize() const;
};

// These append an entry. PAL_STATUS_INVALID_PARAMETER for a reserved tag or data that is too long.
PalStatus palTagValSetDwordProperty(TagValContainer& container, uint32_t tag, uint32_t value);
PalStatus palTagValSetWordProperty(TagValContainer& container, uint32_t tag, uint16_t value);
PalStatus palTagValSetByteProperty(TagValContainer& container, uint32_t tag, uint8_t value);
PalStatus palTagValSetBlobDataProperty(TagValContainer& container, uint32_t tag, ByteView data);
PalStatus palTagValSetBlobDataPropertyByRef(TagValContainer& container, uint32_t tag, ByteView data);

// Null when no entry has the tag. Valid until the container changes.
const TagValEntry* palTagValFindEntry(const TagValContainer& container, uint32_t tag);

// These fail with PAL_STATUS_TAG_NOT_FOUND. A shorter number is extended with zeros; a longer one is
// PAL_STATUS_INVALID_PARAMETER.
Result<uint32_t> palTagValGetDwordProperty(const TagValContainer& container, uint32_t tag);
Result<uint16_t> palTagValGetWordProperty(const TagValContainer& container, uint32_t tag);
Result<uint8_t> palTagValGetByteProperty(const TagValContainer& container, uint32_t tag);
// The view is valid while the entry lives.
Result<ByteView> palTagValGetByteDataPropertyByRef(const TagValContainer& container, uint32_t tag);
// The destination must have exactly the entry's length (PAL_STATUS_INVALID_PARAMETER).
PalStatus palTagValGetBlobDataProperty(const TagValContainer& container, uint32_t tag, ByteSpan destination);

// Removes the first entry with the tag, if there is one.
void palTagValRemoveProperty(TagValContainer& container, uint32_t tag);

// These append the records of a serialised form. An empty one is PAL_STATUS_FAILED. A record that is cut off or has a
// reserved tag is PAL_STATUS_INVALID_PARAMETER, and those before it stay in the container.
PalStatus palTagValSetBlobAsContainerData(TagValContainer& container, ByteView blob);
PalStatus palTagValSetBlobAsContainerDataByRef(TagValContainer& container, ByteView blob);

SecretBytes palTagValGetContainerDataAsBlob(const TagValContainer& container);

}  // namespace ksr
