// Packing a template with its payload, under the sensor's protection where it has any, and the way back.
// docs/workflows.md describes the four forms. They block; any thread but the database worker.
//
// Which form is written, and how one is read, depends on the sensor's secure-data mode: bring that up to date first.
#pragma once

#include "dss/packing/packed_record.h"
#include "dss/packing/sealed_record.h"
#include "mss/template_record.h"

namespace ksr {

// The mode depends on the application, which the name of its storage stands for.
PalStatus ksrUseAppStorage(const KsrSensor& sensor, const DssAppStorage& appStorage);

bool ksrSensorProtectsTemplates(const KsrSensor& sensor);
// Whether packing this template ties it to its user's key, and so leaves that user's key block with the sensor.
bool ksrTemplateNeedsUserKey(const KsrSensor& sensor, const TemplateRecord& record);

// What is packed with a template. Either may be empty.
struct TemplateSecrets {
    ByteView payload;
    ByteView authData;  // its first 32 bytes become the user's key, in place of a random one
};

struct PackedTemplate {
    SecretBytes record;
    SecretBytes sealedRecord;  // belongs with the user; empty unless the payload travels apart
};

// Whose key block a template may be packed under. A bind packs for a user id that no application storage may know yet,
// so it takes the block of that id wherever it was made, and leaves what it draws for no storage.
enum class KeyPlace { UsersAppStorage, Anywhere };

// KSR_STATUS_NOT_AUTHORIZED for authentication data that is not the user's, or for a payload other than the one that
// the user's key has sealed.
Result<PackedTemplate> ksrTemplatePack(const KsrSensor& sensor, const TemplateRecord& record, TemplateSecrets secrets,
                                       DssUser& user, KeyPlace place = KeyPlace::UsersAppStorage);

struct UnpackedTemplate {
    TemplatePtr record;
    PackedTemplateRecord parts;  // views into the packed bytes
};

// From a protected record the sensor keeps the secret, which it releases if it confirms the next match.
Result<UnpackedTemplate> ksrTemplateUnpack(const KsrSensor& sensor, ByteView packed);

// The payload of a protected record outside secure-data mode, given the secret that the sensor has released.
Result<SecretBytes> ksrTemplateOpenPayload(const PackedTemplateRecord& parts, ByteView secret);

}  // namespace ksr
