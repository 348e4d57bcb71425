#include "fcl/reader.h"

#include "fcl/records.h"
#include "fcl/utility.h"

namespace ksr {
namespace {

constexpr size_t kTypeAt = 4;

Result<CaptureFile> loadOpened(Result<CaptureFileReader> reader) {
    PAL_TRY(reader);
    return fclFileLoad(*std::move(reader));
}

}  // namespace

CaptureFileReader::CaptureFileReader(Bytes file) : file_(std::move(file)) {
    for (ByteReader in(file_); !in.atEnd();) {
        const size_t start = in.position();
        const uint32_t length = in.u32();
        const uint32_t type = in.u32();
        if (!in.skip(sizeof(uint32_t)).ok() || length < FclRecord::kHeaderSize) {
            damage_ = FCL_STATUS_MALFORMED;
        } else if (!in.skip(length - FclRecord::kHeaderSize).ok()) {
            damage_ = PAL_STATUS_READ_FAILED;
        }
        if (damage_ != PAL_STATUS_SUCCESS) break;
        starts_.push_back(start);
        if (fclCompanionType(type)) byType_.emplace(type, start);
    }
}

Result<FclItem> CaptureFileReader::next() {
    if (next_ == starts_.size()) return firstFailure(damage_, FCL_STATUS_END_OF_FILE);
    const size_t start = starts_[next_++];
    const FclRecord record = recordAt(start);
    const std::optional<uint32_t> wanted = fclCompanionType(record.type);
    if (wanted) companionTypes_.insert(*wanted);
    skipCompanions();
    if (!wanted) return fclItemDecode(record, nullptr);

    const auto found = byType_.upper_bound({*wanted, start});
    if (found == byType_.end() || found->first != *wanted) {
        PAL_TRY(damage_);  // it may lie there
        return fclItemDecode(record, nullptr);
    }
    const FclRecord companion = recordAt(found->second);
    return fclItemDecode(record, &companion);
}

void CaptureFileReader::rewind() {
    next_ = 0;
    companionTypes_.clear();
}

FclRecord CaptureFileReader::recordAt(size_t start) const {
    ByteReader in(slice(file_, start, loadU32(file_, start)));
    return {in.skip(kTypeAt).u32(), in.u32(), copyOf(in.rest())};
}

void CaptureFileReader::skipCompanions() {
    while (next_ < starts_.size() && companionTypes_.contains(loadU32(file_, starts_[next_] + kTypeAt))) ++next_;
}

Result<CaptureFileReader> fclFileOpenA(std::string_view name) {
    PAL_TRY_ASSIGN(Bytes file, palFileReadAll(fclNameWithExtension(name)));
    return CaptureFileReader(std::move(file));
}

Result<CaptureFileReader> fclFileOpenW(WideStringView name) {
    PAL_TRY_ASSIGN(const std::string narrow, palWideToStr(name, kPathCapacity));
    return fclFileOpenA(narrow);
}

Result<CaptureFile> fclFileLoad(CaptureFileReader reader) {
    CaptureFile file;
    do {
        PAL_TRY_ASSIGN(FclItem item, reader.next());
        const FclItemKind kind = item.kind;
        if (kind != FclItemKind::Unknown) file.insert_or_assign(kind, std::move(item));
    } while (!reader.atEnd());
    return file;
}

Result<CaptureFile> fclFileLoadA(std::string_view name) { return loadOpened(fclFileOpenA(name)); }

Result<CaptureFile> fclFileLoadW(WideStringView name) { return loadOpened(fclFileOpenW(name)); }

}  // namespace ksr
