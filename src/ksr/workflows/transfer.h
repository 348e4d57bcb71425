// Moving a user's templates between databases. Each travels in a container that is authenticated, but not enciphered
// (docs/workflows.md).
#pragma once

#include "ksr/workflows/store.h"

namespace ksr {

// Names the sensor that exported a template. Nothing depends on it.
struct ExportOrigin {
    uint32_t firmwareMajor = 0;
    uint32_t firmwareMinor = 0;
    uint32_t flexId = 0;
};

Result<SecretBytes> ksrExContainerWrite(const TemplateRecord& record, const ExportOrigin& origin);
// KSR_STATUS_BAD_EXPORT unless its MAC is right and its parts agree.
Result<TemplatePtr> ksrExContainerRead(ByteView container);

struct ExportedTemplate {
    uint32_t finger;
    SecretBytes container;
};

// All of the user's templates, of which there must be one: KSR_STATUS_NO_SUCH_FINGER.
Result<std::vector<ExportedTemplate>> ksrExExportUserTemplates(const KsrSensor& sensor, DssAppStorage& appStorage,
                                                               ByteView userId);

// Reads every container before it stores any, and passes over the fingers that the user has.
PalStatus ksrExImportUser(const KsrSensor& sensor, DssAppStorage& appStorage, const Enrollee& enrollee,
                          std::span<const ByteView> containers);

}  // namespace ksr
