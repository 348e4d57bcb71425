#include "scs/security/protected_data.h"

#include "pal/crypto/random.h"
#include "scs/config/patches.h"
#include "scs/security/channel.h"
#include "scs/security/tulmar.h"
#include "scs/sensor_info.h"

namespace ksr {
namespace {

// What is loaded for a command, and what after it. Either may be empty.
struct CommandPatches {
    std::function<PalStatus(ScsSensor&)> before;
    std::function<PalStatus(ScsSensor&)> after;
};

// It stays where nothing needs the base patch back, since templates come in runs.
CommandPatches templatePatch() {
    return {[](ScsSensor& sensor) { return scsSensorLoadPatch(sensor, {kTemplatePatch}).status(); },
            [](ScsSensor& sensor) {
                return scsSensorIsEncryptionRequired(sensor) ? scsSensorRestoreBasePatch(sensor) : PAL_STATUS_SUCCESS;
            }};
}

CommandPatches securePatch(uint32_t key) {
    return {[key](ScsSensor& sensor) { return scsSensorLoadSecurePatch(sensor, key); }, scsSensorLoadBasePatch};
}

template <class Command>
auto runProtected(ScsSensor& sensor, const CommandPatches& patches, Command command) {
    using Answer = decltype(command());
    const auto load = [&](const auto& patch) { return patch ? patch(sensor) : PAL_STATUS_SUCCESS; };

    return scsOnDevice(sensor, [&](SensorDevice& device) -> Answer {
        PAL_TRY(scsDeviceCheckChannel(device));
        const bool enciphered = device.requiresEncryption();
        for (bool lastPass = !enciphered;; lastPass = true) {
            if (enciphered) PAL_TRY(scsTulmarKeyEstablish(sensor, false));
            const PalStatus loaded = load(patches.before);
            Answer answer = loaded == PAL_STATUS_SUCCESS ? command() : Answer(loaded);
            const PalStatus reloaded = load(patches.after);
            PAL_TRY(loaded);
            if (answer.ok()) PAL_TRY(reloaded);
            if (answer.ok() || answer.status() == KSR_STATUS_MATCH_NOT_CONFIRMED) return answer;

            // The key streams may be out of step now, and nothing in a payload would show it.
            scsTulmarKeyClear(device);
            if (lastPass) return answer;
        }
    });
}

}  // namespace

Result<SecretBytes> scsSensorSignEncTemplateData(ScsSensor& sensor, ByteView templateBytes, ByteView secret) {
    return runProtected(sensor, templatePatch(),
                        [&] { return scsCommandSignEncTemplateData(sensor, templateBytes, secret); });
}

Result<ScsTemplateData> scsSensorDecVerifyTemplateData(ScsSensor& sensor, ByteView record, ByteView second,
                                                       ByteView block) {
    return runProtected(sensor, templatePatch(),
                        [&] { return scsCommandDecVerifyTemplateData(sensor, record, second, block); });
}

Result<SecretBytes> scsSensorMatchVerify(ScsSensor& sensor, ByteView data, ByteView digest) {
    PAL_TRY_ASSIGN(const SensorDevicePtr device, scsDeviceAcquire(sensor));
    return runProtected(sensor, {scsSensorLoadMatchPatch, scsSensorLoadBasePatch},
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
    PAL_TRY_ASSIGN(const SecretBytes key, palCryptoAesKeyGenerate(keySize));
    return scsSensorSignEncTemplateData(sensor, key, {});
}

}  // namespace ksr
