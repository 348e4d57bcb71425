// Finger minutiae records of ANSI/INCITS 378-2004 and ISO/IEC 19794-2:2005. One finger view is read or written.
//
// Positions are converted as if a centimetre had 167 feature units. It has 200, so these records come out a fifth
// larger than life; stored ones may rely on that.
#pragma once

#include "mss/matchers/ksrqz/records/compact.h"

namespace ksr::m3 {

enum class Dialect { kAnsi, kIso };

struct StandardFormat {
    Dialect dialect;
    // The extended data holds a compact record, which is read in place of the standard minutiae.
    bool extended;
};

struct StandardImportOptions {
    uint32_t productId = 0;                  // CBEFF, for ISO records, which do not state it
    std::optional<uint16_t> fingerPosition;  // of the view to take; else the first
    std::optional<uint16_t> viewNumber;      // counts only beside a finger position
    Angle rotation = 0;
};

struct StandardExportOptions {
    uint32_t productId = 0;      // CBEFF; 0 for the engine's own
    int fingerPosition = 0;      // to 10
    int viewNumber = 0;          // to 15
    Point resolution{197, 197};  // pixels per centimetre, 99 to 1000
    std::optional<int> width;    // 16 to 16383; else just enough for the minutiae
    std::optional<int> height;
    Angle rotation = 0;
};

// Gives a template of the one view taken, or of none if the record has none. kBadMinutiaeRecord, kMoreData,
// kPurposeNotAllowed, or kNoFingerView when no view is the one asked for.
Outcome<Template> readStandardRecord(ByteView record, StandardFormat format, ViewRole role, Purpose purpose,
                                     const StandardImportOptions& options, const BodyCipher& cipher);

// kInvalidArgument for options out of range, or a resolution at which the positions do not fit their 14 bits;
// kInternalError for a template without views, or as from the compact writer.
Outcome<Bytes> writeStandardRecord(const FeatureSet& features, StandardFormat format,
                                   const StandardExportOptions& options, const BodyCipher& cipher);
// The standard part holds the first view; the compact record holds them all, and is not rotated.
Outcome<Bytes> writeStandardRecord(const Template& stored, StandardFormat format, const StandardExportOptions& options,
                                   const BodyCipher& cipher);

}  // namespace ksr::m3
