// The bytes of a packed template record (docs/workflows.md). Nothing here talks to a sensor or a database.
#pragma once

#include "pal/result.h"
#include "pal/secret.h"

namespace ksr {

// The views are into the record that was read, or into what is to be written.
struct PackedTemplateRecord {
    bool isProtected = false;  // the template part is the sensor's work
    uint8_t finger = 0;
    uint32_t payloadLength = 0;
    ByteView payloadBytes;  // in the clear, enciphered and padded, or absent
    ByteView templatePart;
    bool hasFeatures = false;
};

// Never of the one length that would be read back as a bare template.
SecretBytes ksrPackedRecordWrite(const PackedTemplateRecord& record);

// A protected record does not say whether it carries its payload: in secure-data mode it does not.
// PAL_STATUS_INVALID_PARAMETER for 12 bytes or fewer, KSR_STATUS_BAD_PACKED_TEMPLATE for any other flaw.
Result<PackedTemplateRecord> ksrPackedRecordRead(ByteView bytes, bool secureDataMode);

// These look at the head alone. PAL_STATUS_FAILED for 12 bytes or fewer, or KSR_STATUS_BAD_PACKED_TEMPLATE.
Result<uint8_t> ksrPackedTemplateGetFinger(ByteView bytes);
Result<bool> ksrPackedTemplateIsProtected(ByteView bytes);
// The template part of a record without payload bytes.
Result<ByteView> ksrPackedRecordGetData(ByteView bytes);

}  // namespace ksr
