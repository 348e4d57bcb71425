#include "ksr/workflows/match.h"

#include "dss/packing/packed_record.h"
#include "dss/packing/packing.h"
#include "ksr/workflows/iteration_policy.h"
#include "ksr/workflows/session.h"
#include "scs/capture/fp_data.h"
#include "scs/security/auth_record.h"
#include "scs/security/protected_data.h"
#include "scs/sensor_info.h"

namespace ksr {
namespace {

// One image against one user after another. Its features are extracted once, when the first template is met.
class UserSearch {
public:
    UserSearch(const KsrSensor& sensor, MatcherPtr matcher, ImagePtr image, const MatchQuery& query)
        : sensor_(sensor),
          matcher_(std::move(matcher)),
          image_(std::move(image)),
          payloadKey_(query.payloadKey),
          confirms_(!query.byEngineAlone) {}

    // KSR_STATUS_NO_MATCH also for a user whose templates the workflows cannot read.
    Result<Match> ksrExMatchUser(DssUser& user) {
        const Result<std::vector<SecretBytes>> packed = ksrExLoadPackedTemplates(user);
        if (packed.status() == KSR_STATUS_NOT_PACKED || (packed.ok() && packed->empty())) return KSR_STATUS_NO_MATCH;
        PAL_TRY(packed);
        PAL_TRY_ASSIGN(const MatchResultRecord result, compare(*packed));
        if (!result.matched) return KSR_STATUS_NO_MATCH;

        Match match{.finger = result.finger};
        if (confirms_) {
            PAL_TRY_ASSIGN(match.payload, confirm(packed->at(result.index), user));
        }
        PAL_TRY_ASSIGN(match.userId, ksrUserGetId(user));
        return match;
    }

private:
    Result<MatchResultRecord> compare(std::span<const SecretBytes> packedRecords) {
        std::vector<TemplatePtr> templates;
        for (const SecretBytes& packed : packedRecords) {
            PAL_TRY_ASSIGN(const UnpackedTemplate unpacked, ksrTemplateUnpack(sensor_, packed));
            templates.push_back(unpacked.record);
        }
        if (!probe_) {
            PAL_TRY_ASSIGN(probe_, mssExtractProbe(matcher_, image_));
        }
        return mssIdentify(matcher_, probe_, std::move(templates), SearchMode::BestMatch);
    }

    // Gives the payload entry that was asked for, or an empty one.
    Result<PayloadEntry> confirm(ByteView packed, DssUser& user) const {
        const bool secureData = scsSensorIsSecureDataMode(*sensor_.scs);
        PAL_TRY_ASSIGN(const PackedTemplateRecord parts, ksrPackedRecordRead(packed, secureData));
        if (parts.isProtected) PAL_TRY(checkIsTheLastCapture());
        if (secureData) PAL_TRY(scsSensorSetMatchContext(*sensor_.scs, packed, std::nullopt, captureNumber()));
        if (!parts.isProtected)
            return payloadKey_ ? ksrExPayloadFind(*payloadKey_, parts.payloadBytes) : PayloadEntry();

        PAL_TRY_ASSIGN(const SecretBytes secret, ksrExConfirmMatch(sensor_, packed));
        if (secureData) PAL_TRY(scsSensorSetMatchContext(*sensor_.scs, std::nullopt, secret));
        if (!payloadKey_) return PayloadEntry();

        PAL_TRY_ASSIGN(const SecretBytes payload, secureData ? ksrUserKeyBlockRestore(sensor_, secret, user)
                                                             : ksrTemplateOpenPayload(parts, secret));
        if (secureData) PAL_TRY(ksrSensorKeyBlockJoinMatch(sensor_));
        PAL_TRY_ASSIGN(PayloadEntry entry, ksrExPayloadFind(*payloadKey_, payload));
        if (secureData) PAL_TRY(ksrSensorKeyBlockSetDigest(sensor_, entry.data));
        return entry;
    }

    // What a token asks for is still the last capture, not whichever came last while the match was being made.
    uint64_t captureNumber() const { return image_->capture ? image_->capture->number : 0; }

    PalStatus checkIsTheLastCapture() const {
        if (!image_->capture) return palFail(KSR_STATUS_NOT_AUTHORIZED);
        PAL_TRY(ksrExCheckLastCapture(sensor_, image_->capture->number));
        PAL_TRY_ASSIGN(const ScsFpDigest::Block digest, scsSensorGetFpDigest(*sensor_.scs));
        return sameBytes(image_->capture->digest, digest) ? PAL_STATUS_SUCCESS : palFail(KSR_STATUS_NOT_AUTHORIZED);
    }

    const KsrSensor& sensor_;
    const MatcherPtr matcher_;
    const ImagePtr image_;
    const std::optional<uint32_t> payloadKey_;
    const bool confirms_;
    ProbePtr probe_;
};

Result<std::vector<Opened<DssUser>>> ksrExListUsers(DssAppStorage& appStorage) {
    std::vector<Opened<DssUser>> users;
    PAL_TRY(dssForEach<DssUser>(appStorage, [&](Opened<DssUser>& user) {
        users.push_back(std::move(user));
        return PAL_STATUS_SUCCESS;
    }));
    return users;
}

Result<Match> searchUsers(const KsrSensor& sensor, const MatcherPtr& matcher, DssAppStorage& appStorage,
                          const ImagePtr& image, const MatchQuery& query) {
    PAL_TRY(ksrUseAppStorage(sensor, appStorage));
    PAL_TRY_ASSIGN(std::vector<Opened<DssUser>> users, ksrExListUsers(appStorage));
    const KsrExIterationPolicy order = ksrExPolicyLoad(users.size());
    UserSearch search(sensor, matcher, image, query);

    for (size_t turn = 0; turn < order.size(); ++turn) {
        // Closed after its turn: a volume has room for only a few walks over templates.
        const Opened<DssUser> user = std::move(users[order[turn]]);
        if (query.userId) {
            PAL_TRY_ASSIGN(const SecretBytes id, ksrUserGetId(*user));
            if (!sameBytes(id, *query.userId)) continue;
        }
        Result<Match> match = search.ksrExMatchUser(*user);
        if (match.ok()) ksrExPolicyPromote(order, turn);
        if (match.status() != KSR_STATUS_NO_MATCH || query.userId) return match;
    }
    return KSR_STATUS_NO_MATCH;
}

}  // namespace

PalStatus ksrExCheckLastCapture(const KsrSensor& sensor, uint64_t capture) {
    PAL_TRY_ASSIGN(const ScsCaptureMark last, scsSensorGetLastCapture(*sensor.scs));
    return capture != 0 && capture == last.number ? PAL_STATUS_SUCCESS : palFail(KSR_STATUS_NOT_AUTHORIZED);
}

Result<SecretBytes> ksrExConfirmMatch(const KsrSensor& sensor, ByteView packed, std::optional<ByteView> data) {
    ScsSensor& scs = *sensor.scs;
    PAL_TRY_ASSIGN(const PackedTemplateRecord parts, ksrPackedRecordRead(packed, scsSensorIsSecureDataMode(scs)));
    // A plain record gives the sensor no secret, and it would release that of the record before.
    if (!parts.isProtected) {
        PAL_TRY(ksrTemplateRecordCreate(parts.templatePart));
        return palFail(KSR_STATUS_NOT_AUTHORIZED);
    }
    if (!ksrSensorProtectsTemplates(sensor)) return palFail(KSR_STATUS_BAD_PACKED_TEMPLATE);
    // The record is opened and the match asked for in one run, which the sensor waits in without holding the service.
    return scsSensorOpenAndMatchVerify(
        scs, parts.templatePart, data.value_or(parts.templatePart),
        [](const ScsTemplateData& opened) { return statusOf(ksrTemplateRecordCreate(opened.first)); });
}

void ksrExForgetMatch(const KsrSensor& sensor) {
    palTolerate(scsSensorSetMatchContext(*sensor.scs, ByteView(), ByteView()));
}

Result<Match> ksrExMatchUsers(const KsrSensor& sensor, const MatcherPtr& matcher, DssAppStorage& appStorage,
                              const ImagePtr& image, const MatchQuery& query) {
    Result<Match> match = searchUsers(sensor, matcher, appStorage, image, query);
    if (!match.ok()) ksrExForgetMatch(sensor);
    return match;
}

Result<Match> ksrExMatchImage(const KsrSensor& sensor, uint32_t matcherType, DssAppStorage& appStorage,
                              const ImagePtr& image, const MatchQuery& query) {
    return withMatcher(sensor, matcherType, [&](const MatcherPtr& matcher) {
        return ksrExMatchUsers(sensor, matcher, appStorage, image, query);
    });
}

}  // namespace ksr
