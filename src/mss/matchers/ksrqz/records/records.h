// Import and export: routes an object to the codec of a format.
#pragma once

#include <variant>

#include "mss/matchers/ksrqz/format.h"
#include "mss/matchers/ksrqz/records/alignment_data.h"
#include "mss/matchers/ksrqz/records/standard.h"

namespace ksr::m3 {

// Each format holds one of these.
using Object = std::variant<FeatureSet, Template, AlignmentData>;

struct ImportOptions {
    std::optional<KeyDescriptor> key;  // for compact records; kKeyedTemplate needs it
    StandardImportOptions standard;
};

struct ExportOptions {
    std::optional<KeyDescriptor> key;  // for compact records; the keyed formats need it
    StandardExportOptions standard;
};

// The record may come from anywhere. kInvalidArgument for the format, the purpose or a missing key; else as the codec
// says.
Outcome<Object> m3Import(const EngineContext& context, ByteView record, Format format, Purpose purpose,
                         const ImportOptions& options = {});

struct Exported {
    Status status;
    size_t length;  // written; or needed, when there was no buffer or with kMoreData
};

// A buffer without an address asks for the length. A format with a budget fits its record to the buffer. After a
// failure the whole buffer is zero.
//
// kInvalidArgument for the format or a missing key, kWrongObject when the format holds another kind of object,
// kMoreData for too small a buffer; else as the codec says.
Exported m3Export(const EngineContext& context, const Object& object, Format format, ByteSpan buffer,
                  const ExportOptions& options = {});

// Asks for the length, then exports.
Outcome<Bytes> m3ExportToBytes(const EngineContext& context, const Object& object, Format format,
                               const ExportOptions& options = {});

}  // namespace ksr::m3
