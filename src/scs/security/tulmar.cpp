#include "scs/security/tulmar.h"

#include "pal/crypto/cipher.h"
#include "pal/crypto/mod_exp.h"
#include "pal/crypto/random.h"
#include "pal/installation.h"
#include "scs/commands/send.h"
#include "scs/commands/task_item.h"
#include "scs/config/patches.h"

namespace ksr {
namespace {

constexpr BinarySetting kTulmarModulusSetting{kSensorKey, "TulmarModulus", kTulmarModulus};
constexpr BinarySetting kTulmarConstantSetting{kSensorKey, "TulmarSecondConstant", kTulmarSecondConstant};

constexpr uint8_t kKeyExchangeCommand = 40;
constexpr uint32_t kKeyExchangeReplySize = 2 + kModExpSize;
constexpr size_t kTulmarKeySize = 16;
constexpr uint8_t kTulmarPaddingMark = 0x20;

// AES-128 in counter mode, with one key stream for each direction.
class TulmarKeyRecord final : public ScsPayloadCipher {
public:
    // `stored` is the key and the two counter blocks, that for enciphering first.
    explicit TulmarKeyRecord(ProtectedSecret stored) : stored_(std::move(stored)) {}

    PalStatus encrypt(ByteSpan payload) override { return scsTulmarCrypt(payload, kTulmarKeySize); }

    // An enciphered payload holds at least its padding, so one of no bytes at all is not one.
    PalStatus decrypt(SecretBytes& payload) override {
        if (payload.empty()) return palFail(PAL_STATUS_INVALID_PARAMETER);
        PAL_TRY(scsTulmarCrypt(payload, kTulmarKeySize + kAesBlockSize));
        scsTulmarStripPadding(payload);
        return PAL_STATUS_SUCCESS;
    }

private:
    PalStatus scsTulmarCrypt(ByteSpan payload, size_t counterOffset) {
        if (payload.size() % kAesBlockSize != 0) return palFail(PAL_STATUS_INVALID_PARAMETER);
        if (payload.empty()) return PAL_STATUS_SUCCESS;
        PAL_TRY_ASSIGN(SecretBytes record, stored_.reveal());
        PAL_TRY(palCryptoEncrypt(payload, slice(record, 0, kTulmarKeySize),
                                 mutableSlice(record, counterOffset, kAesBlockSize), PAL_CRYPTO_AES_CTR));
        PAL_TRY_ASSIGN(stored_, ProtectedSecret::of(record));
        return PAL_STATUS_SUCCESS;
    }

    ProtectedSecret stored_;
};

Result<ModExpNumber> random128BitNumber() {
    ModExpNumber number;
    PAL_TRY(palCryptoRng(ByteSpan(number).last(kTulmarKeySize)));
    return number;
}

ScsTask<Result<ModExpNumber>> agreeOnNumber(ScsTaskLink& link) {
    PAL_CO_TRY_ASSIGN(const ModExpNumber base, random128BitNumber());
    PAL_CO_TRY_ASSIGN(const ModExpNumber exponent, random128BitNumber());
    ModExpNumber modulus;
    storeBytes(modulus, 1, kTulmarModulusSetting.readExact());

    SecretWriter request;
    request.u8(kKeyExchangeCommand).bytes(base).bytes(palCryptoModExp(base, exponent, modulus)).bytes(modulus);
    if (link.device().isPelmo()) request.bytes(kTulmarConstantSetting.readExact()).u8(0);
    // Named, not a temporary in the awaited call: gcc 12 would destroy that twice.
    ScsCommandRequest exchange{request.take(), kKeyExchangeReplySize};
    PAL_CO_TRY_ASSIGN(const ScsReplyData reply, co_await link.ask(std::move(exchange)));
    ByteReader reader(reply);
    const auto sensorValue = reader.array<kModExpSize>();
    if (!reader.ok()) co_return palFail(KSR_STATUS_BAD_LENGTH);
    co_return palCryptoModExp(sensorValue, exponent, modulus);
}

// The key is the number's low 16 bytes, and both counters start at the byte above them.
Result<ProtectedSecret> keyRecordOf(const ModExpNumber& shared) {
    const SecretBytes counter = SecretWriter().fill(kAesBlockSize - 1).u8(shared[1]).take();
    return ProtectedSecret::of(
        SecretWriter().bytes(ByteView(shared).last(kTulmarKeySize)).bytes(counter).bytes(counter).written());
}

}  // namespace

PalStatus scsTulmarKeyEstablish(ScsSensor& sensor, bool renew) {
    return scsRunAwaited(sensor, ScsWorkItemId::Noop,
                         [&](ScsTaskLink& link) { return scsTaskTulmarKeyEstablish(link, renew); });
}

ScsTask<PalStatus> scsTaskTulmarKeyEstablish(ScsTaskLink& link, bool renew) {
    SensorDevice& device = link.device();
    if (device.security.payloadCipher && !renew) co_return PAL_STATUS_SUCCESS;
    scsTulmarKeyClear(device);
    PAL_CO_TRY(co_await scsTaskLoadPatch(link, {kKeyExchangePatch}));
    const Result<ModExpNumber> shared = co_await agreeOnNumber(link);
    PAL_CO_TRY(firstFailure(shared.status(), co_await scsTaskRestoreBasePatch(link)));
    PAL_CO_TRY_ASSIGN(ProtectedSecret record, keyRecordOf(*shared));
    device.security.payloadCipher = std::make_unique<TulmarKeyRecord>(std::move(record));
    co_return PAL_STATUS_SUCCESS;
}

bool scsTulmarStripPadding(SecretBytes& payload) {
    size_t end = payload.size();
    while (end > 0 && payload[end - 1] == 0) --end;
    if (end == 0 || end == payload.size() || payload[end - 1] != kTulmarPaddingMark) return false;
    payload.resize(end - 1);
    return true;
}

}  // namespace ksr
