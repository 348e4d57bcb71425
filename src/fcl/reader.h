// Reading capture files, which may come from anywhere: item by item, or all at once. One thread at a time.
#pragma once

#include <map>
#include <set>

#include "fcl/item.h"
#include "pal/text.h"

namespace ksr {

class CaptureFileReader {
public:
    explicit CaptureFileReader(Bytes file);

    // Also true for an empty file. A damaged one never gets here: next() fails at the damage.
    bool atEnd() const { return next_ == starts_.size() && damage_ == PAL_STATUS_SUCCESS; }
    // FCL_STATUS_END_OF_FILE; FCL_STATUS_MALFORMED for a bad record header, PAL_STATUS_READ_FAILED for a record that
    // is cut off; or a failure of fclItemDecode.
    Result<FclItem> next();
    void rewind();

private:
    FclRecord recordAt(size_t start) const;
    void skipCompanions();

    Bytes file_;
    std::vector<size_t> starts_;                    // of the whole records
    std::set<std::pair<uint32_t, size_t>> byType_;  // the same, for finding a companion
    PalStatus damage_ = PAL_STATUS_SUCCESS;         // what follows them
    size_t next_ = 0;
    std::set<uint32_t> companionTypes_;  // these were taken with an earlier record
};

// See fclNameWithExtension. PAL_STATUS_OPEN_FAILED or PAL_STATUS_READ_FAILED.
Result<CaptureFileReader> fclFileOpenA(std::string_view name);
Result<CaptureFileReader> fclFileOpenW(WideStringView name);

// The last item of each kind.
using CaptureFile = std::map<FclItemKind, FclItem>;

// Unknown records are left out. A file without a record is FCL_STATUS_END_OF_FILE.
Result<CaptureFile> fclFileLoad(CaptureFileReader reader);
Result<CaptureFile> fclFileLoadA(std::string_view name);
Result<CaptureFile> fclFileLoadW(WideStringView name);

// FCL_STATUS_NO_SUCH_ITEM when the file has none.
template <class Value>
Result<Value> fclFileGetStoredItem(const CaptureFile& file, FclItemKind kind) {
    const auto found = file.find(kind);
    if (found == file.end()) return FCL_STATUS_NO_SUCH_ITEM;
    return std::get<Value>(found->second.value);
}

}  // namespace ksr
