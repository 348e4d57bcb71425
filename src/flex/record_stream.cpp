#include "flex/record_stream.h"

namespace ksr {

PalStatus scsRecordStreamForEach(ByteView script, const std::function<bool(const ScsRecord&)>& visit) {
    ByteReader reader(script);
    while (!reader.atEnd()) {
        const uint16_t kind = reader.u16();
        const ByteView payload = reader.bytes(reader.u16());
        if (!reader.ok()) return palFail(PAL_STATUS_FAILED);
        if (visit({kind, payload})) break;
    }
    return PAL_STATUS_SUCCESS;
}

Result<std::optional<ScsRecord>> scsRecordStreamFind(ByteView script, uint16_t kind) {
    std::optional<ScsRecord> found;
    PAL_TRY(scsRecordStreamForEach(script, [&](const ScsRecord& record) {
        if (record.kind == kind) found = record;
        return found.has_value();
    }));
    return found;
}

}  // namespace ksr
