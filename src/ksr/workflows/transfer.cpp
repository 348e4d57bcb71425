#include "ksr/workflows/transfer.h"

#include "pal/tag_value.h"
#include "scs/security/sealing.h"
#include "scs/sensor_info.h"

namespace ksr {
namespace {

enum ContainerTag : uint32_t {
    kOriginTag = 1,
    kMacTag = 2,
    kLengthTag = 51,
    kTemplateTag = 52,
    kFingerTag = 53,
    kFeaturesTag = 54,
};

constexpr size_t kOriginSize = 24;

Result<SecretBytes> macOf(const TagValContainer& container) {
    return scsSharedSecretComputeMac(palTagValGetContainerDataAsBlob(container));
}

// Gives the records that the MAC vouches for.
Result<TagValContainer> authenticate(ByteView bytes) {
    TagValContainer container;
    const bool whole = palTagValSetBlobAsContainerDataByRef(container, bytes) == PAL_STATUS_SUCCESS;
    const ByteView mac = palTagValGetByteDataPropertyByRef(container, kMacTag).valueOr({});
    palTagValRemoveProperty(container, kMacTag);
    if (!whole || container.entries.empty()) return palFail(KSR_STATUS_BAD_EXPORT);

    PAL_TRY_ASSIGN(const SecretBytes expected, macOf(container));
    if (!sameSecret(mac, expected)) return palFail(KSR_STATUS_BAD_EXPORT);
    return container;
}

Result<ExportOrigin> originOf(const KsrSensor& sensor) {
    PAL_TRY_ASSIGN(const ScsFirmwareVersion version, scsSensorGetFirmwareVersion(*sensor.scs));
    PAL_TRY_ASSIGN(const uint32_t flexId, scsSensorGetFlexId(*sensor.scs));
    return ExportOrigin{version.major, version.minor, flexId};
}

}  // namespace

Result<SecretBytes> ksrExContainerWrite(const TemplateRecord& record, const ExportOrigin& origin) {
    const Bytes header =
        ByteWriter().u32(origin.firmwareMajor).u32(origin.firmwareMinor).u32(origin.flexId).padTo(kOriginSize).take();
    TagValContainer container;
    PAL_TRY(palTagValSetBlobDataProperty(container, kOriginTag, header));
    PAL_TRY(palTagValSetDwordProperty(container, kLengthTag, static_cast<uint32_t>(record.data.size())));
    PAL_TRY(palTagValSetBlobDataProperty(container, kTemplateTag, record.data));
    PAL_TRY(palTagValSetDwordProperty(container, kFingerTag, record.finger));
    PAL_TRY(palTagValSetDwordProperty(container, kFeaturesTag, record.features));
    PAL_TRY_ASSIGN(const SecretBytes mac, macOf(container));
    PAL_TRY(palTagValSetBlobDataProperty(container, kMacTag, mac));
    return palTagValGetContainerDataAsBlob(container);
}

Result<TemplatePtr> ksrExContainerRead(ByteView bytes) {
    PAL_TRY_ASSIGN(const TagValContainer container, authenticate(bytes));
    PAL_TRY(palTagValGetByteDataPropertyByRef(container, kOriginTag));
    PAL_TRY_ASSIGN(const uint32_t length, palTagValGetDwordProperty(container, kLengthTag));
    PAL_TRY_ASSIGN(const ByteView data, palTagValGetByteDataPropertyByRef(container, kTemplateTag));
    if (length != data.size()) return palFail(KSR_STATUS_BAD_EXPORT);

    PAL_TRY_ASSIGN(TemplatePtr record, ksrTemplateRecordCreate(data));
    PAL_TRY_ASSIGN(record->finger, palTagValGetDwordProperty(container, kFingerTag));
    PAL_TRY_ASSIGN(record->features, palTagValGetDwordProperty(container, kFeaturesTag));
    return record;
}

Result<std::vector<ExportedTemplate>> ksrExExportUserTemplates(const KsrSensor& sensor, DssAppStorage& appStorage,
                                                               ByteView userId) {
    PAL_TRY_ASSIGN(const ExportOrigin origin, originOf(sensor));
    PAL_TRY_ASSIGN(const Opened<DssUser> user, ksrExFindUser(appStorage, userId));
    PAL_TRY_ASSIGN(const std::vector<TemplatePtr> templates, ksrExLoadTemplates(sensor, *user));
    if (templates.empty()) return palFail(KSR_STATUS_NO_SUCH_FINGER);

    std::vector<ExportedTemplate> exported;
    for (const TemplatePtr& record : templates) {
        PAL_TRY_ASSIGN(SecretBytes container, ksrExContainerWrite(*record, origin));
        exported.push_back({record->finger, std::move(container)});
    }
    return exported;
}

PalStatus ksrExImportUser(const KsrSensor& sensor, DssAppStorage& appStorage, const Enrollee& enrollee,
                          std::span<const ByteView> containers) {
    std::vector<TemplatePtr> templates;
    for (const ByteView container : containers) {
        PAL_TRY_ASSIGN(templates.emplace_back(), ksrExContainerRead(container));
    }
    for (const TemplatePtr& record : templates) {
        const PalStatus status = ksrExStoreTemplate(sensor, appStorage, enrollee, *record).status();
        if (status != KSR_STATUS_ALREADY_ENROLLED) PAL_TRY(status);
    }
    return PAL_STATUS_SUCCESS;
}

}  // namespace ksr
