#include "scs/security/protected_data.h"

#include "pal/crypto/random.h"
#include "scs/commands/task_item.h"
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

// The same for a caller on any thread: off the pumping thread it is a work item that waits for each reply in its run
// state, and keeps the rest of sensor control's work back, so that nothing comes between the patch and the command.
template <class Answer>
Answer runProtected(ScsSensor& sensor, ScsWorkItemId id, CommandPatches patches,
                    std::function<ScsTask<Answer>(ScsTaskLink&)> command) {
    return scsRunAwaited(sensor, id, [&](ScsTaskLink& link) {
        return runProtected<Answer>(link, std::move(patches), std::move(command));
    });
}

ScsTask<Result<ScsTemplateData>> decVerify(ScsTaskLink& link, ByteView record, ByteView second, ByteView block) {
    co_return co_await runProtected<Result<ScsTemplateData>>(link, templatePatch(), [=](ScsTaskLink& on) {
        return scsTaskCommandDecVerifyTemplateData(on, record, second, block);
    });
}

ScsTask<Result<SecretBytes>> matchVerify(ScsTaskLink& link, ByteView data, ByteView digest) {
    const CommandPatches patches{loadMatchPatch, [](ScsTaskLink& on) { return loadPatch(on, {kBasePatch}); }};
    // The key of the last capture is read where the capture keeps it, as the command is built.
    co_return co_await runProtected<Result<SecretBytes>>(link, patches, [=](ScsTaskLink& on) {
        return scsTaskCommandMatchVerify(on, data, digest, on.device().capture.digest.key());
    });
}

ScsTask<Result<SecretBytes>> openAndMatchVerify(ScsTaskLink& link, ByteView record, ByteView data,
                                                const std::function<PalStatus(const ScsTemplateData&)>& check) {
    PAL_CO_TRY_ASSIGN(const ScsTemplateData opened, co_await decVerify(link, record, {}, {}));
    PAL_CO_TRY(check(opened));
    const ScsFpDigest::Block digest = link.device().capture.digest.value();
    co_return co_await matchVerify(link, data, digest);
}

}  // namespace

Result<SecretBytes> scsSensorSignEncTemplateData(ScsSensor& sensor, ByteView templateBytes, ByteView secret) {
    return scsRunAwaited(sensor, ScsWorkItemId::SignEncTemplateData,
                         [&](ScsTaskLink& link) { return scsTaskSignEncTemplateData(link, templateBytes, secret); });
}

ScsTask<Result<SecretBytes>> scsTaskSignEncTemplateData(ScsTaskLink& link, ByteView templateBytes, ByteView secret) {
    co_return co_await runProtected<Result<SecretBytes>>(link, templatePatch(), [=](ScsTaskLink& on) {
        return scsTaskCommandSignEncTemplateData(on, templateBytes, secret);
    });
}

Result<ScsTemplateData> scsSensorDecVerifyTemplateData(ScsSensor& sensor, ByteView record, ByteView second,
                                                       ByteView block) {
    return scsRunAwaited(sensor, ScsWorkItemId::DecVerifyTemplateData,
                         [&](ScsTaskLink& link) { return decVerify(link, record, second, block); });
}

Result<SecretBytes> scsSensorMatchVerify(ScsSensor& sensor, ByteView data, ByteView digest) {
    return scsRunAwaited(sensor, ScsWorkItemId::MatchVerify,
                         [&](ScsTaskLink& link) { return matchVerify(link, data, digest); });
}

Result<SecretBytes> scsSensorOpenAndMatchVerify(ScsSensor& sensor, ByteView record, ByteView data,
                                                const std::function<PalStatus(const ScsTemplateData&)>& check) {
    return scsRunAwaited(sensor, ScsWorkItemId::MatchVerify,
                         [&](ScsTaskLink& link) { return openAndMatchVerify(link, record, data, check); });
}

Result<SecretBytes> scsSensorGetAuthData(ScsSensor& sensor, ByteView record, ByteView second, uint32_t patchKey) {
    return runProtected<Result<SecretBytes>>(
        sensor, ScsWorkItemId::GetAuthData, patchKey != 0 ? securePatch(patchKey) : CommandPatches{},
        [&](ScsTaskLink& link) { return scsTaskCommandGetAuthData(link, record, second); });
}

Result<ScsVipToken> scsSensorVipCreateClientAuthToken(ScsSensor& sensor, const ScsClientAuthParams& params,
                                                      uint32_t patchKey) {
    return runProtected<Result<ScsVipToken>>(
        sensor, ScsWorkItemId::VipCreateClientAuthToken, securePatch(patchKey),
        [&](ScsTaskLink& link) { return scsTaskCommandVipCreateClientAuthToken(link, params); });
}

Result<SecretBytes> scsSensorVipProvisionOtpSeed(ScsSensor& sensor, const ScsOtpSeedParams& params, uint32_t patchKey) {
    return runProtected<Result<SecretBytes>>(
        sensor, ScsWorkItemId::VipProvisionOtpSeed, securePatch(patchKey),
        [&](ScsTaskLink& link) { return scsTaskCommandVipProvisionOtpSeed(link, params); });
}

Result<ScsVipToken> scsSensorVipCreateTotpToken(ScsSensor& sensor, const ScsTotpParams& params, uint32_t patchKey) {
    return runProtected<Result<ScsVipToken>>(
        sensor, ScsWorkItemId::VipCreateTotpToken, securePatch(patchKey),
        [&](ScsTaskLink& link) { return scsTaskCommandVipCreateTotpToken(link, params); });
}

Result<SecretBytes> xksnWrapRandomSecret(ScsSensor& sensor, size_t keySize) {
    return scsRunAwaited(sensor, ScsWorkItemId::SignEncTemplateData,
                         [&](ScsTaskLink& link) { return xksnTaskWrapRandomSecret(link, keySize); });
}

ScsTask<Result<SecretBytes>> xksnTaskWrapRandomSecret(ScsTaskLink& link, size_t keySize) {
    PAL_CO_TRY_ASSIGN(const SecretBytes key, palCryptoAesKeyGenerate(keySize));
    co_return co_await scsTaskSignEncTemplateData(link, key, {});
}

}  // namespace ksr
