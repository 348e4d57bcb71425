// Writing a capture file while the capture runs. A writer belongs to one thread at a time. A failed write leaves the
// file as far as it was written.
#pragma once

#include <optional>

#include "fcl/item.h"
#include "pal/file.h"
#include "pal/text.h"

namespace ksr {

struct CaptureFileWriter {
    // The record that grows.
    struct DataRecord {
        uint32_t position;
        uint32_t dataSize;
        uint16_t lineSize;
    };

    std::string name;  // with its extension
    PalFile file;
    bool hasBlob = false;
    std::optional<DataRecord> data;
    std::optional<uint32_t> storedLengthPosition;
};

// Replaces a file of that name; see fclNameWithExtension. PAL_STATUS_OPEN_FAILED when it cannot.
Result<CaptureFileWriter> fclFileCreateA(std::string_view name);
Result<CaptureFileWriter> fclFileCreateW(WideStringView name);

// PAL_STATUS_INVALID_PARAMETER as for fclItemEncode. An item that a reader gave can be copied so, even an unknown one.
PalStatus fclItemWrite(CaptureFileWriter& writer, const FclItem& item);

// These add to the sensor data item, and are FCL_STATUS_MALFORMED before there is one. `last` has its lines counted,
// and only then may the data be empty. What is put in front also becomes the stored length, if the file has that item.
PalStatus fclDataAppend(CaptureFileWriter& writer, ByteView data, bool last);
PalStatus fclDataInsertFront(CaptureFileWriter& writer, ByteView data, uint32_t offset = 0);

// A file without an item of plain bytes gets a record that says what it is.
PalStatus fclFileClose(CaptureFileWriter writer);

}  // namespace ksr
