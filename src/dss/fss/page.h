// The pages that hold directories and files: their bytes, and nothing of where they lie. See docs/volume-format.md.
#pragma once

#include <string>

#include "dss/fss/block_device.h"

namespace ksr {

using FssPage = std::array<uint8_t, kFssPageSize>;
using FssNodeId = uint16_t;

inline constexpr uint8_t kFssErased = 0xFF;
inline constexpr uint8_t kFssMark = 0x01;  // what every one-byte flag is programmed to

inline constexpr uint32_t kFssCommitAt = 0;
inline constexpr uint32_t kFssObsoleteAt = 1;
inline constexpr uint32_t kFssBodyAt = 2;  // all that is programmed when the page is first written
inline constexpr uint32_t kFssAttributesAt = 64;

inline constexpr size_t kFssLongestName = 12;

// The hidden file of the root that holds the system file. No other file may take the name.
inline constexpr std::string_view kFssSysfileName = "sysfile.sys";

enum class FssPageKind : uint8_t { SystemFile = 0, Directory = 1, FileFirst = 2, FileNext = 3 };

// What says whose a page is.
struct FssEntry {
    FssPageKind kind;
    uint8_t generation;
    FssNodeId id;
    FssNodeId parent;  // the root is its own parent
    std::string name;
};

// The head of a page as it stands, sound or not.
//
// The flags and the kind lie outside the check value. A flag is read as whichever of its two values lies nearer, so
// that one flipped bit changes neither; a mark that a power cut left half done may read either way. The system file
// and a file share their check, so their kind is told by the name.
struct FssPageInfo {
    FssEntry entry;  // a continuation has no parent or name
    bool committed;
    bool obsolete;
    bool obsoleteBegun;  // any bit of the mark is programmed
    uint16_t sequence;   // 0 for an entry page
    uint32_t size;       // of the file; in an entry page only

    bool continuation() const { return entry.kind == FssPageKind::FileNext; }
    bool knownKind() const { return entry.kind <= FssPageKind::FileNext; }
};

bool fssIsBlank(ByteView bytes);
FssPage fssBlankPage();

// A name in its field of 12 bytes, padded with zeros.
void fssPutName(ByteWriter& writer, std::string_view name);
std::string fssTakeName(ByteReader& reader);

FssPageInfo fssReadPageInfo(const FssPage& page);
// As an entry page, even when its kind byte says that it is a continuation.
FssPageInfo fssReadEntryInfo(const FssPage& page);
// Whether the page is of a known kind and has the right check value.
bool fssCheckPage(const FssPage& page);

enum class FssPageHealth { Sound, Repaired, Damaged };
// Checks the page, and puts right the flipped bits that the check value can tell: one of what it covers, or up to two
// of the kind, which says what it covers and lies outside it. In a directory, whose check covers so little that it
// tells two bits as surely as one, also two of what it covers, or one beside one of the kind.
FssPageHealth fssRepairPage(FssPage& page);

size_t fssPagesFor(uint64_t fileSize);
// Page number `sequence` of an entry with that content, not yet committed. A directory's content is its attributes.
FssPage fssBuildPage(const FssEntry& entry, ByteView content, size_t sequence);
// The part of a file's page that holds content.
ByteView fssPageData(const FssPage& page, size_t sequence);

}  // namespace ksr
