#include "scs/security/protected_data.h"

#include "pal/crypto/random.h"
#include "scs/config/patches.h"
#include "scs/security/channel.h"
#include "scs/security/tulmar.h"
#include "scs/sensor_info.h"

namespace ksr {
namespace {

using PatchStep = std::function<ScsTask<PalStatus>(ScsTaskLink&)>;

// What is loaded for a command, and what after it. Either may be empty.
struct CommandPatches {
    PatchStep before;
    PatchStep after;
};

ScsTask<PalStatus> loadPatch(ScsTaskLink& link, ScsPatchQuery query) {
    co_return statusOf(co_await scsTaskLoadPatch(link, query));
}

ScsTask<PalStatus> loadMatchPatch(ScsTaskLink& link) {
    PAL_CO_TRY_ASSIGN(const bool loaded, co_await scsTaskLoadPatch(link, {kMatchPatch}));
    if (loaded) co_return PAL_STATUS_SUCCESS;
    co_return co_await scsTaskUnloadPatch(link);  // without one, nothing else may stay
}

ScsTask<PalStatus> restoreBaseIfEnciphered(ScsTaskLink& link) {
    if (!link.device().requiresEncryption()) co_return PAL_STATUS_SUCCESS;
    co_return co_await scsTaskRestoreBasePatch(link);
}

ScsTask<PalStatus> take(ScsTaskLink& link, const PatchStep& patch) {
    if (!patch) co_return PAL_STATUS_SUCCESS;
    co_return co_await patch(link);
}

// It stays where nothing needs the base patch back, since templates come in runs.
CommandPatches templatePatch() {
    return {[](ScsTaskLink& link) { return loadPatch(link, {kTemplatePatch}); }, restoreBaseIfEnciphered};
}

CommandPatches securePatch(uint32_t key) {
    return {[key](ScsTaskLink& link) { return loadPatch(link, {kSecureOperationPatch, key}); },
            [](ScsTaskLink& link) { return loadPatch(link, {kBasePatch}); }};
}

template <class Answer>
ScsTask<Answer> runProtected(ScsTaskLink& link, CommandPatches patches,
                             std::function<ScsTask<Answer>(ScsTaskLink&)> command) {
    SensorDevice& device = link.device();
    PAL_CO_TRY(scsDeviceCheckChannel(device));
    const bool enciphered = device.requiresEncryption();
    for (bool lastPass = !enciphered;; lastPass = true) {
        if (enciphered) PAL_CO_TRY(co_await scsTaskTulmarKeyEstablish(link, false));
        const PalStatus loaded = co_await take(link, patches.before);
        std::optional<Answer> answer;
        if (loaded == PAL_STATUS_SUCCESS) {
            answer.emplace(co_await command(link));
        } else {
            answer.emplace(loaded);
        }
        const PalStatus reloaded = co_await take(link, patches.after);
        PAL_CO_TRY(loaded);
        if (answer->ok()) PAL_CO_TRY(reloaded);
        if (answer->ok() || answer->status() == KSR_STATUS_MATCH_NOT_CONFIRMED) co_return *std::move(answer);

        // The key streams may be out of step now, and nothing in a payload would show it.
        scsTulmarKeyClear(device);
        if (lastPass) co_return *std::move(answer);
    }
}

// The same in place, for a command that blocks.
template <class Command>
auto runProtected(ScsSensor& sensor, CommandPatches patches, Command command) {
    using Answer = decltype(command());
    return scsRunInPlace(sensor, [&](ScsTaskLink& link) {
        return runProtected<Answer>(link, std::move(patches),
                                    [&](ScsTaskLink&) -> ScsTask<Answer> { co_return command(); });
    });
}

}  // namespace

Result<SecretBytes> scsSensorSignEncTemplateData(ScsSensor& sensor, ByteView templateBytes, ByteView secret) {
    return scsRunInPlace(sensor,
                         [&](ScsTaskLink& link) { return scsTaskSignEncTemplateData(link, templateBytes, secret); });
}

ScsTask<Result<SecretBytes>> scsTaskSignEncTemplateData(ScsTaskLink& link, ByteView templateBytes, ByteView secret) {
    co_return co_await runProtected<Result<SecretBytes>>(link, templatePatch(), [=](ScsTaskLink& on) {
        return scsTaskCommandSignEncTemplateData(on, templateBytes, secret);
    });
}

Result<ScsTemplateData> scsSensorDecVerifyTemplateData(ScsSensor& sensor, ByteView record, ByteView second,
                                                       ByteView block) {
    return runProtected(sensor, templatePatch(),
                        [&] { return scsCommandDecVerifyTemplateData(sensor, record, second, block); });
}

Result<SecretBytes> scsSensorMatchVerify(ScsSensor& sensor, ByteView data, ByteView digest) {
    PAL_TRY_ASSIGN(const SensorDevicePtr device, scsDeviceAcquire(sensor));
    return runProtected(sensor, {loadMatchPatch, [](ScsTaskLink& link) { return loadPatch(link, {kBasePatch}); }},
                        [&] { return scsCommandMatchVerify(sensor, data, digest, device->capture.digest.key()); });
}

Result<SecretBytes> scsSensorGetAuthData(ScsSensor& sensor, ByteView record, ByteView second, uint32_t patchKey) {
    return runProtected(sensor, patchKey != 0 ? securePatch(patchKey) : CommandPatches{},
                        [&] { return scsCommandGetAuthData(sensor, record, second); });
}

Result<ScsVipToken> scsSensorVipCreateClientAuthToken(ScsSensor& sensor, const ScsClientAuthParams& params,
                                                      uint32_t patchKey) {
    return runProtected(sensor, securePatch(patchKey),
                        [&] { return scsCommandVipCreateClientAuthToken(sensor, params); });
}

Result<SecretBytes> scsSensorVipProvisionOtpSeed(ScsSensor& sensor, const ScsOtpSeedParams& params, uint32_t patchKey) {
    return runProtected(sensor, securePatch(patchKey), [&] { return scsCommandVipProvisionOtpSeed(sensor, params); });
}

Result<ScsVipToken> scsSensorVipCreateTotpToken(ScsSensor& sensor, const ScsTotpParams& params, uint32_t patchKey) {
    return runProtected(sensor, securePatch(patchKey), [&] { return scsCommandVipCreateTotpToken(sensor, params); });
}

Result<SecretBytes> xksnWrapRandomSecret(ScsSensor& sensor, size_t keySize) {
    return scsRunInPlace(sensor, [&](ScsTaskLink& link) { return xksnTaskWrapRandomSecret(link, keySize); });
}

ScsTask<Result<SecretBytes>> xksnTaskWrapRandomSecret(ScsTaskLink& link, size_t keySize) {
    PAL_CO_TRY_ASSIGN(const SecretBytes key, palCryptoAesKeyGenerate(keySize));
    co_return co_await scsTaskSignEncTemplateData(link, key, {});
}

}  // namespace ksr
