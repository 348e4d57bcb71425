#include "ksr/workflows/enrolment_blob.h"

#include "client/sensor_state.h"
#include "ksr/workflows/bind_memory.h"
#include "pal/crypto/random.h"
#include "pal/file.h"
#include "pal/os/durable_file.h"
#include "scs/sensor_info.h"

namespace ksr {
namespace {

constexpr std::string_view kBlobMagic{"ZEB-ENRL\0", 9};
constexpr std::string_view kTemporaryStorage = "_ZEB_DUMMY_";

std::string lowerHexOf(ByteView bytes) { return palStrToLower(palToHex(bytes)); }

// An empty file that is ours alone, under a name that nobody could foresee.
Result<std::string> createTemporaryFile(const KsrSensor& sensor) {
    PAL_TRY_ASSIGN(const KsrSensorUid uid, ksrSensorGetUID(sensor));
    KsrDeviceInfo info{};
    PAL_TRY(ksrSensorGetDeviceInfo(sensor, info));
    constexpr size_t kRandomSuffixSize = 8;  // bytes, written as hexadecimal digits
    std::array<uint8_t, kRandomSuffixSize> suffix;
    PAL_TRY(palCryptoRng(suffix));
    const std::string name = palFormat("_zeb_temp__%04x_", uid.productId) + lowerHexOf(info.serial) + "_" +
                             lowerHexOf(uid.identifier) + "_" + lowerHexOf(suffix) + ".db";

    std::error_code error;
    const std::string path = palPathText(std::filesystem::temp_directory_path(error) / name);
    if (error || path.empty()) return palFail(PAL_STATUS_OPEN_FAILED);
    PAL_TRY(DurableFile::create(path, {}));
    return path;
}

struct FileRemover {
    ~FileRemover() {
        palGuarded([this] { palFileRemove(path); });
    }

    const std::string& path;
};

// The user is new to the bind's own database, so packing may have drawn a key, or taken one from authentication data,
// that the user does not have in the application's. Such a key block is marked, and only a user that is new there too
// takes it (see ksrExCheckUserKeyIsHeld). A key that the block held already stays with the application storage that
// it was made for.
PalStatus markDrawnKey(const KsrSensor& sensor, ByteView userId, const Result<KeyBlock>& before) {
    const Result<KeyBlock> after = ksrSensorKeyBlockOf(sensor, userId);
    if (!after.ok()) return PAL_STATUS_SUCCESS;
    const bool kept = before.ok() && !before->bound && sameSecret(before->key, after->key);
    if (!kept) return ksrSensorKeyBlockSetBound(sensor);
    return sameSecret(before->placeDigest, after->placeDigest) ? PAL_STATUS_SUCCESS
                                                               : ksrSensorKeyBlockSetPlace(sensor, before->placeDigest);
}

// A blob says neither for whom nor under which key it was bound, so the library remembers it (bind_memory.h): a store
// must not take one for another user, nor for a user of that id in another application, nor under a key that is not
// the user's. A key that a bind drew is nobody's until a user takes it; from then on what else was bound under it is
// hers alone.
PalStatus rememberBinding(const KsrSensor& sensor, ByteView userId, ByteView record) {
    if (!scsSensorIsSecureDataMode(*sensor.scs)) return PAL_STATUS_SUCCESS;
    const Result<KeyBlock> block = ksrSensorKeyBlockOf(sensor, userId);
    if (!block.ok()) return PAL_STATUS_SUCCESS;  // a plain template, under no key
    return ksrBindingRemember(record, userId, block->key, block->bound ? SecretBytes() : block->placeDigest);
}

// Whether the record's template is protected under a user's key, which only the sensor can see.
bool isKeyed(const KsrSensor& sensor, ByteView record) {
    return scsSensorIsSecureDataMode(*sensor.scs) && ksrPackedTemplateIsProtected(record).valueOr(true);
}

// KSR_STATUS_NOT_AUTHORIZED for a keyed blob that the library does not remember (bound elsewhere, or too long ago), for
// a blob bound for another user, or under the key of a user of another place, or, given the key that the user holds,
// bound under another key.
PalStatus checkBinding(const KsrSensor& sensor, ByteView record, ByteView userId, ByteView place,
                       const std::optional<KeyBlock>& held) {
    const BindingQuestion question{userId, place, held ? std::optional<ByteView>(held->key) : std::nullopt};
    PAL_TRY_ASSIGN(const BindingFit fit, ksrBindingFit(record, question));
    if (fit == BindingFit::Unknown)
        return isKeyed(sensor, record) ? palFail(KSR_STATUS_NOT_AUTHORIZED) : PAL_STATUS_SUCCESS;
    return fit == BindingFit::Fits ? PAL_STATUS_SUCCESS : palFail(KSR_STATUS_NOT_AUTHORIZED);
}

// The user who is about to have the record has the key that it was bound under. The claim comes before anything of
// hers is written: a store whose claim was lost would leave what else was bound under that key open to a user of her
// id elsewhere, and the claim's own check closes the gap since checkBinding looked.
PalStatus claimBinding(const KsrSensor& sensor, ByteView record, ByteView place) {
    PAL_TRY_ASSIGN(const bool remembered, ksrBindingClaimRecord(record, place));
    return remembered || !isKeyed(sensor, record) ? PAL_STATUS_SUCCESS : palFail(KSR_STATUS_NOT_AUTHORIZED);
}

// After ksrExCheckUserKeyIsHeld: a user who exists keeps her key, and a record bound under another would never open her
// payload. Without a block her key was not at stake.
PalStatus checkHeldKey(const KsrSensor& sensor, ByteView record, ByteView userId, ByteView place) {
    const Result<KeyBlock> held = ksrSensorKeyBlockOf(sensor, userId, place);
    return held.ok() ? checkBinding(sensor, record, userId, place, *held) : PAL_STATUS_SUCCESS;
}

Result<SecretBytes> packIntoBlob(const KsrSensor& sensor, DssUser& user, const Enrollee& enrollee, ByteView authDigest,
                                 const TemplateRecord& record) {
    PAL_TRY(ksrUseAppStorage(sensor, user.appStorage()));
    PAL_TRY_ASSIGN(const PayloadEntries entries, ksrExPayloadOrDefault(enrollee.entries));
    const SecretBytes payload = ksrExPayloadSerialize(entries);
    const Result<KeyBlock> before = ksrSensorKeyBlockOf(sensor, enrollee.userId);
    PAL_TRY_ASSIGN(const PackedTemplate packed,
                   ksrTemplatePack(sensor, record, {payload, enrollee.authData}, user, KeyPlace::Anywhere));
    PAL_TRY(markDrawnKey(sensor, enrollee.userId, before));
    PAL_TRY(rememberBinding(sensor, enrollee.userId, packed.record));
    PAL_TRY(ksrExEntrustKey(sensor, record, entries, enrollee.authData));
    return ksrExBlobWrite({packed.record, packed.sealedRecord, authDigest});
}

PalStatus storeBareTemplate(const KsrSensor& sensor, DssAppStorage& appStorage, ByteView userId, uint32_t finger,
                            ByteView bytes) {
    constexpr std::array<uint8_t, 16> kBlankPayload{};
    PAL_TRY_ASSIGN(const TemplatePtr record, ksrTemplateRecordCreate(bytes));
    record->finger = finger;
    const auto admit = [&](DssUser&, auto existing) {
        PAL_TRY(ksrExCheckUserKeyIsHeld(sensor, appStorage, userId, *record, existing));
        return ksrExCheckFingerIsFree(existing, finger);
    };
    const auto fill = [&](DssTemplate& stored, bool) {
        return ksrDatabaseExSetTemplateDataWithPayload(stored, sensor, *record, {.payload = kBlankPayload}).status();
    };
    return ksrExAddTemplate(sensor, appStorage, userId, {}, {admit, fill});
}

}  // namespace

bool ksrExIsEnrolmentBlob(ByteView bytes) { return textOf(bytes).starts_with(kBlobMagic); }

SecretBytes ksrExBlobWrite(const EnrolmentBlob& blob) {
    SecretWriter out;
    out.text(kBlobMagic);
    out.u32(static_cast<uint32_t>(blob.packedRecord.size())).u32(static_cast<uint32_t>(blob.sealedRecord.size()));
    return out.bytes(blob.packedRecord).bytes(blob.sealedRecord).bytes(blob.authDigest).take();
}

Result<EnrolmentBlob> ksrExBlobRead(ByteView bytes) {
    ByteReader in(bytes);
    const uint32_t packedLength = in.skip(kBlobMagic.size()).u32();
    const uint32_t sealedLength = in.u32();
    const EnrolmentBlob blob{in.bytes(packedLength), in.bytes(sealedLength), in.rest()};
    const bool endsWell = blob.authDigest.empty() || blob.authDigest.size() == kSha256Size;
    if (!ksrExIsEnrolmentBlob(bytes) || !in.ok() || !endsWell) return palFail(PAL_STATUS_INVALID_PARAMETER);
    return blob;
}

Result<SecretBytes> ksrExBindTemplate(const KsrSensor& sensor, const Enrollee& enrollee, const TemplateRecord& record) {
    // The bind's own application storage is nobody's, and the handle stays with the users of its application.
    struct PlaceKeeper {
        ~PlaceKeeper() { sensor.scs->applicationPlace.set(std::move(kept)); }
        const KsrSensor& sensor;
        SecretBytes kept = sensor.scs->applicationPlace.get();
    } keeper{sensor};
    PAL_TRY_ASSIGN(const SecretBytes authDigest, ksrExAuthDigestOf(enrollee));
    PAL_TRY_ASSIGN(const std::string path, createTemporaryFile(sensor));
    const FileRemover remover{path};
    PAL_TRY_ASSIGN(const Opened<DssDatabase> database, ksrDatabaseOpen(sensor.client, "file://" + path));
    PAL_TRY_ASSIGN(const Opened<DssAppStorage> appStorage, ksrDatabaseOpenAppStorage(*database, kTemporaryStorage));
    PAL_TRY_ASSIGN(Opened<DssUser> user, ksrExCreateUser(*appStorage, enrollee.userId, authDigest));

    Result<SecretBytes> blob = packIntoBlob(sensor, *user, enrollee, authDigest, record);
    user.discard();  // before a close could write it to the file
    return blob;
}

PalStatus ksrExEnrollTemplateStore(const KsrSensor& sensor, DssAppStorage& appStorage, ByteView userId, uint32_t finger,
                                   ByteView bytes) {
    if (!ksrExIsEnrolmentBlob(bytes)) return storeBareTemplate(sensor, appStorage, userId, finger, bytes);
    PAL_TRY_ASSIGN(const EnrolmentBlob blob, ksrExBlobRead(bytes));
    // A record that cannot be unpacked would end every identification that meets it.
    PAL_TRY(ksrUseAppStorage(sensor, appStorage));
    PAL_TRY_ASSIGN(const UnpackedTemplate unpacked, ksrTemplateUnpack(sensor, blob.packedRecord));

    // A user who is new here takes the key that the blob was bound under, if it was bound for her.
    PAL_TRY_ASSIGN(const SecretBytes place, ksrKeyBlockPlaceOf(appStorage));
    PAL_TRY(checkBinding(sensor, blob.packedRecord, userId, place, std::nullopt));
    const auto admit = [&](DssUser& user, auto existing) {
        // The record keeps the finger that it was bound with.
        PAL_TRY(ksrExCheckFingerIsFree(existing, unpacked.parts.finger));
        if (blob.authDigest.empty()) {
            PAL_TRY(ksrExCheckUserKeyIsHeld(sensor, appStorage, userId, *unpacked.record, existing));
            return checkHeldKey(sensor, blob.packedRecord, userId, place);
        }
        const Result<SecretBytes> kept = ksrDatabaseGetData(user, kAuthDigestItem);
        if (!kept.ok()) return palFail(KSR_STATUS_NOT_AUTHORIZED);
        return sameSecret(*kept, blob.authDigest) ? PAL_STATUS_SUCCESS : palFail(PAL_STATUS_INVALID_PARAMETER);
    };
    const auto fill = [&](DssTemplate& stored, bool userIsNew) {
        PAL_TRY(claimBinding(sensor, blob.packedRecord, place));
        if (userIsNew) PAL_TRY(ksrUserSealedRecordStore(stored.user(), blob.sealedRecord));
        return ksrDatabaseStorePacked(stored, ksrPackedRecordWrite(unpacked.parts));
    };
    return ksrExAddTemplate(sensor, appStorage, userId, blob.authDigest, {admit, fill});
}

PalStatus ksrExClaimBoundKey(ByteView key, ByteView place) { return ksrBindingClaimKey(key, place); }

}  // namespace ksr
