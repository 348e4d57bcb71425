// Enrolment blobs: a template that is packed for a user now, and stored in a database later (docs/workflows.md).
#pragma once

#include "ksr/workflows/store.h"

namespace ksr {

// The views are into the blob that was read, or into what is to be written.
struct EnrolmentBlob {
    ByteView packedRecord;
    ByteView sealedRecord;
    ByteView authDigest;  // 32 bytes, or none
};

bool ksrExIsEnrolmentBlob(ByteView bytes);
SecretBytes ksrExBlobWrite(const EnrolmentBlob& blob);
// PAL_STATUS_INVALID_PARAMETER when its lengths do not add up.
Result<EnrolmentBlob> ksrExBlobRead(ByteView bytes);

// Packs the template as a database would, by way of a temporary one. PAL_STATUS_OPEN_FAILED when there is no place for
// that.
Result<SecretBytes> ksrExBindTemplate(const KsrSensor& sensor, const Enrollee& enrollee, const TemplateRecord& record);

// Bytes that are no blob are taken for an engine's template of that finger. A blob keeps the finger that it was bound
// with.
PalStatus ksrExEnrollTemplateStore(const KsrSensor& sensor, DssAppStorage& appStorage, ByteView userId, uint32_t finger,
                                   ByteView bytes);
// A user of that place takes a key that a bind drew: what else was bound under it may be stored for her alone. The
// setting's error when the claim cannot be written.
PalStatus ksrExClaimBoundKey(ByteView key, ByteView place);

}  // namespace ksr
