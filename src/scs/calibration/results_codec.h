// Calibration results as bytes: whole, packed into one word a group, or only the values in use. Pure functions.
#pragma once

#include "pal/result.h"
#include "scs/calibration/results.h"

namespace ksr {

// The groups and the outcome, as tag-value records.
Bytes calResultsGetBlob(const CalResults& results);
// Takes those that the blob holds, and skips unknown tags. PAL_STATUS_INVALID_PARAMETER for a record that is cut off
// and PAL_STATUS_SIZE_MISMATCH for one that is not of its group's size; the results are then unchanged.
PalStatus calResultsSetBlob(CalResults& results, ByteView blob);

struct CalPackedWords {
    bool isDefault = false;  // of the first group
    uint32_t outcome = 0;
    std::vector<uint32_t> words;  // one for each group that is present

    bool operator==(const CalPackedWords&) const = default;
};

// PAL_STATUS_TAG_NOT_FOUND before a run has ended.
Result<CalPackedWords> calResultsPack(const CalResults& results);
// Word n fills group n. Words beyond the last group are PAL_STATUS_INVALID_PARAMETER, once the others are taken.
PalStatus calResultsUnpack(CalResults& results, const CalPackedWords& packed);

// For each group a byte with its number (bits 5 to 7) and length, then its values in use.
Bytes calResultsExportCompact(const CalResults& results);
// Makes them the chosen values. PAL_STATUS_INVALID_PARAMETER for an unknown group, or a length that is not its own.
PalStatus calResultsImportCompact(CalResults& results, ByteView compact);

}  // namespace ksr
