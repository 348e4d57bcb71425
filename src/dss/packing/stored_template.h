// Template objects into the database and out of it again, by way of the sensor. They block, as in dss/database.h.
#pragma once

#include "dss/packing/packing.h"

namespace ksr {

// The record becomes the template's item. The sensor's match context stays as it is: a record that was stored is not
// one that matched the last swipe.
PalStatus ksrDatabaseStorePacked(DssTemplate& stored, ByteView packed);
// KSR_STATUS_NOT_PACKED for a template in another form.
Result<SecretBytes> ksrDatabaseLoadPacked(DssTemplate& stored);

// Packs and stores the template, and gives the packed record. Its user gets the sealed record, if there is one and the
// user has none yet. With neither payload nor authentication data it is stored all the same, with an empty payload: to
// store nothing and report success would lose it.
Result<SecretBytes> ksrDatabaseExSetTemplateDataWithPayload(DssTemplate& stored, const KsrSensor& sensor,
                                                            const TemplateRecord& record, TemplateSecrets secrets);
// For a user who has a key already, KSR_STATUS_NOT_AUTHORIZED unless the sensor holds her key block: nothing is stored.
PalStatus ksrDatabaseExSetTemplateData(DssTemplate& stored, const KsrSensor& sensor, const TemplateRecord& record);

// Reads every form.
Result<TemplatePtr> ksrDatabaseExGetTemplateData(DssTemplate& stored, const KsrSensor& sensor);

}  // namespace ksr
