#include "fcl/writer.h"

#include "fcl/records.h"
#include "fcl/utility.h"

namespace ksr {
namespace {

constexpr char kIdentificationText[] = "QCF File from Kestrune Sensors, Inc.";
constexpr uint32_t kDataOffset = FclRecord::kHeaderSize + FclSensorData::kHeadSize;

bool isBlob(FclItemKind kind) {
    return kind == FclItemKind::Identification || kind == FclItemKind::Blob3 || kind == FclItemKind::GetPrintParams ||
           kind == FclItemKind::Calibration;
}

void fclRecordWrite(ByteWriter& out, const FclRecord& record) {
    out.u32(FclRecord::kHeaderSize + static_cast<uint32_t>(record.payload.size())).u32(record.type).u32(record.count);
    out.bytes(record.payload);
}

PalStatus addData(CaptureFileWriter& writer, uint32_t offset, ByteView data, bool last) {
    if (!writer.data) return palFail(FCL_STATUS_MALFORMED);
    CaptureFileWriter::DataRecord& record = *writer.data;
    if (offset > record.dataSize) return palFail(PAL_STATUS_INVALID_PARAMETER);

    std::FILE* const file = writer.file.get();
    const auto added = static_cast<uint32_t>(data.size());
    PAL_TRY(fclFileInsert(file, record.position + kDataOffset + offset, data));
    record.dataSize += added;
    if (writer.storedLengthPosition > record.position) *writer.storedLengthPosition += added;
    PAL_TRY(fclFileWriteAt(file, record.position, ByteWriter().u32(kDataOffset + record.dataSize).take()));
    if (!last) return PAL_STATUS_SUCCESS;

    const auto lines = static_cast<uint16_t>(record.dataSize / record.lineSize);
    return fclFileWriteAt(file, record.position + FclRecord::kHeaderSize + FclSensorData::kLineCountAt,
                          ByteWriter().u16(lines).take());
}

}  // namespace

Result<CaptureFileWriter> fclFileCreateA(std::string_view name) {
    CaptureFileWriter writer{fclNameWithExtension(name)};
    writer.file = palFileOpen(writer.name, "wb+");
    if (!writer.file) return palFail(PAL_STATUS_OPEN_FAILED);
    return writer;
}

Result<CaptureFileWriter> fclFileCreateW(WideStringView name) {
    PAL_TRY_ASSIGN(const std::string narrow, palWideToStr(name, kPathCapacity));
    return fclFileCreateA(narrow);
}

PalStatus fclItemWrite(CaptureFileWriter& writer, const FclItem& item) {
    PAL_TRY_ASSIGN(const std::vector<FclRecord> records, fclItemEncode(item));
    ByteWriter out;
    for (const FclRecord& record : records) fclRecordWrite(out, record);
    PAL_TRY_ASSIGN(const uint32_t position, fclFileSize(writer.file.get()));
    PAL_TRY(fclFileWriteAt(writer.file.get(), position, out.written()));

    writer.hasBlob |= isBlob(item.kind);
    if (item.kind == FclItemKind::StoredLength) writer.storedLengthPosition = position;
    if (const auto* const lines = std::get_if<FclSensorData>(&item.value)) {
        writer.data = {position, static_cast<uint32_t>(lines->data.size()), lines->lineSize};
    }
    return PAL_STATUS_SUCCESS;
}

PalStatus fclDataAppend(CaptureFileWriter& writer, ByteView data, bool last) {
    if (data.empty() && !last) return palFail(PAL_STATUS_INVALID_PARAMETER);
    return addData(writer, writer.data ? writer.data->dataSize : 0, data, last);
}

PalStatus fclDataInsertFront(CaptureFileWriter& writer, ByteView data, uint32_t offset) {
    if (data.empty()) return palFail(PAL_STATUS_INVALID_PARAMETER);
    PAL_TRY(addData(writer, offset, data, true));
    if (!writer.storedLengthPosition) return PAL_STATUS_SUCCESS;
    return fclFileWriteAt(writer.file.get(), *writer.storedLengthPosition + FclRecord::kHeaderSize,
                          ByteWriter().u32(static_cast<uint32_t>(data.size())).take());
}

PalStatus fclFileClose(CaptureFileWriter writer) {
    if (!writer.hasBlob) {
        const ByteView text = viewOf(kIdentificationText, sizeof kIdentificationText);
        PAL_TRY(fclItemWrite(writer, {FclItemKind::Identification, copyOf(text)}));
    }
    return palFileClose(std::move(writer.file));
}

}  // namespace ksr
