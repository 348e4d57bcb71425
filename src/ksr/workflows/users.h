// Finding, listing and removing the users of an application storage, each of whom is known by the bytes of an id.
//
// Like everything in this folder, these run on the application's thread and block. A database handle has one walk over
// its users, so it serves one workflow at a time.
#pragma once

#include "dss/opened.h"
#include "dss/packing/stored_template.h"

namespace ksr {

// KSR_STATUS_NO_SUCH_USER.
Result<Opened<DssUser>> ksrExFindUser(DssAppStorage& appStorage, ByteView userId);
// Does not look whether the id is taken. A failure leaves nothing behind.
Result<Opened<DssUser>> ksrExCreateUser(DssAppStorage& appStorage, ByteView userId, ByteView authDigest);

// The user's packed records; KSR_STATUS_NOT_PACKED if one template is in another form.
Result<std::vector<SecretBytes>> ksrExLoadPackedTemplates(DssUser& user);
// The user's templates as objects, whatever their form.
Result<std::vector<TemplatePtr>> ksrExLoadTemplates(const KsrSensor& sensor, DssUser& user);

// The ids of those who have a template.
Result<std::vector<SecretBytes>> ksrExGetEnrolledUserList(DssAppStorage& appStorage);

Result<size_t> ksrExCountUserTemplates(const KsrSensor& sensor, DssAppStorage& appStorage, ByteView userId);

// KSR_STATUS_ALREADY_ENROLLED when another user has a template with the same finger number.
PalStatus ksrExFindFingerElsewhere(DssAppStorage& appStorage, ByteView userId, const TemplateRecord& record);

// The user goes with the last template, or at once for KSR_FINGER_ALL.
PalStatus ksrExRemoveUserFinger(const KsrSensor& sensor, DssAppStorage& appStorage, ByteView userId, uint8_t finger);

// KSR_STATUS_ALREADY_ENROLLED when one of the records is of that finger.
PalStatus ksrExCheckFingerIsFree(std::span<const SecretBytes> packedRecords, uint32_t finger);

}  // namespace ksr
