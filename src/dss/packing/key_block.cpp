#include "dss/packing/key_block.h"

#include "client/key_block.h"
#include "dss/packing/user_items.h"
#include "pal/crypto/random.h"
#include "pal/text.h"
#include "scs/security/auth_record.h"

namespace ksr {
namespace {

constexpr size_t kKeyBlockInstanceSize = 16;  // keeps the block a whole number of 8-byte units

Result<KeyBlock> loadKeyBlock(const KsrSensor& sensor) {
    PAL_TRY_ASSIGN(const SecretBytes bytes, ksrSensorKeyBlockLoad(sensor));
    ByteReader in(bytes);
    const auto field = [&] { return secretCopyOf(in.bytes(kSha256Size)); };
    KeyBlock block{field(), field(), field(), field()};
    block.bound = !in.atEnd() && in.u64() != 0;
    block.placeDigest = in.atEnd() ? SecretBytes(kSha256Size) : field();
    block.instance = in.atEnd() ? SecretBytes() : secretCopyOf(in.bytes(kKeyBlockInstanceSize));
    if (!in.ok()) return palFail(PAL_STATUS_INVALID_PARAMETER);
    return block;
}

SecretBytes keyBlockBytes(const KeyBlock& block) {
    SecretWriter out;
    out.bytes(block.key).bytes(block.payloadDigest).bytes(block.userDigest).bytes(block.entryDigest);
    out.u64(block.bound ? 1 : 0);
    out.bytes(block.placeDigest.empty() ? SecretBytes(kSha256Size) : block.placeDigest);
    return out.bytes(block.instance).take();
}

PalStatus checkDigest(ByteView digest, ByteView data) {
    PAL_TRY_ASSIGN(const SecretBytes expected, sha256Of(data));
    return sameSecret(digest, expected) ? PAL_STATUS_SUCCESS : palFail(KSR_STATUS_NOT_AUTHORIZED);
}

bool isMadeFor(const KeyBlock& block, ByteView place) { return block.bound || sameSecret(block.placeDigest, place); }

}  // namespace

Result<SecretBytes> ksrKeyBlockPlaceOf(const DssAppStorage& appStorage) {
    // Locators name one place whatever their case, as the mounts take them.
    const std::string locator = palStrToLower(appStorage.mount->locator.text);
    return sha256Of(ByteWriter().text(locator).u8(0).text(appStorage.name).written());
}

Result<SecretBytes> ksrSensorApplicationPlace(const KsrSensor& sensor) {
    SecretBytes place = sensor.scs->applicationPlace.get();
    if (place.empty()) return palFail(KSR_STATUS_NOT_AUTHORIZED);
    return place;
}

Result<KeyBlock> ksrSensorKeyBlockOf(const KsrSensor& sensor, ByteView userId) {
    Result<KeyBlock> block = loadKeyBlock(sensor);
    if (!block.ok()) return palFail(KSR_STATUS_NOT_AUTHORIZED);
    PAL_TRY(checkDigest(block->userDigest, userId));
    return block;
}

Result<KeyBlock> ksrSensorKeyBlockOf(const KsrSensor& sensor, ByteView userId, ByteView place) {
    PAL_TRY_ASSIGN(KeyBlock block, ksrSensorKeyBlockOf(sensor, userId));
    if (!isMadeFor(block, place)) return palFail(KSR_STATUS_NOT_AUTHORIZED);
    return block;
}

PalStatus ksrSensorKeyBlockSave(const KsrSensor& sensor, ByteView userId, ByteView place,
                                std::optional<ByteView> payload, ByteView key) {
    if (key.size() != kUserKeySize) return palFail(PAL_STATUS_INVALID_PARAMETER);
    const SecretBytes none(kSha256Size);
    KeyBlock block{secretCopyOf(key), none, none, none};
    block.placeDigest = secretCopyOf(place);
    PAL_TRY_ASSIGN(block.userDigest, sha256Of(userId));
    if (payload) {
        PAL_TRY_ASSIGN(block.payloadDigest, sha256Of(*payload));
    }
    block.instance = SecretBytes(kKeyBlockInstanceSize);
    PAL_TRY(palCryptoRng(block.instance));
    return ksrSensorKeyBlockStore(sensor, keyBlockBytes(block));
}

PalStatus ksrSensorKeyBlockSetBound(const KsrSensor& sensor) {
    PAL_TRY_ASSIGN(KeyBlock block, loadKeyBlock(sensor));
    block.bound = true;
    block.placeDigest = SecretBytes();
    return ksrSensorKeyBlockRewrite(sensor, keyBlockBytes(block));
}

PalStatus ksrSensorKeyBlockSetPlace(const KsrSensor& sensor, ByteView place) {
    PAL_TRY_ASSIGN(KeyBlock block, loadKeyBlock(sensor));
    block.bound = false;
    block.placeDigest = secretCopyOf(place);
    return ksrSensorKeyBlockRewrite(sensor, keyBlockBytes(block));
}

PalStatus ksrSensorKeyBlockSetDigest(const KsrSensor& sensor, ByteView entryData) {
    PAL_TRY_ASSIGN(KeyBlock block, loadKeyBlock(sensor));
    PAL_TRY_ASSIGN(block.entryDigest, sha256Of(entryData));
    // Naming the entry proves nobody's presence, so the block keeps the time that it had left.
    return ksrSensorKeyBlockRewrite(sensor, keyBlockBytes(block));
}

Result<KeyBlock> ksrSensorKeyBlockGetKey(const KsrSensor& sensor, ByteView userId, ByteView entryData) {
    PAL_TRY_ASSIGN(const SecretBytes place, ksrSensorApplicationPlace(sensor));
    PAL_TRY_ASSIGN(KeyBlock block, ksrSensorKeyBlockOf(sensor, userId, place));
    PAL_TRY(checkDigest(block.entryDigest, entryData));
    return block;
}

PalStatus ksrSensorKeyBlockJoinMatch(const KsrSensor& sensor) {
    PAL_TRY_ASSIGN(const KeyBlock block, loadKeyBlock(sensor));
    return scsSensorSetMatchKeyBlock(*sensor.scs, block.instance);
}

PalStatus ksrSensorKeyBlockCheckMatch(const KeyBlock& block, ByteView recorded) {
    const bool same = !recorded.empty() && sameSecret(block.instance, recorded);
    return same ? PAL_STATUS_SUCCESS : palFail(KSR_STATUS_NOT_AUTHORIZED);
}

PalStatus ksrSensorKeyBlockRelease(const KsrSensor& sensor, ByteView userId, ByteView place) {
    PAL_TRY_ASSIGN(const KeyBlock block, loadKeyBlock(sensor));
    const PalStatus owned = checkDigest(block.userDigest, userId);
    if (owned == KSR_STATUS_NOT_AUTHORIZED || (owned == PAL_STATUS_SUCCESS && !isMadeFor(block, place))) {
        return PAL_STATUS_SUCCESS;
    }
    PAL_TRY(owned);
    return scsSensorSetAuthRecord(*sensor.scs, {});
}

}  // namespace ksr
