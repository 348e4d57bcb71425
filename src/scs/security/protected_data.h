// What a secure sensor does for the host with keys that never leave it: it protects templates, confirms matches,
// releases sealed data and makes one-time passwords. Any thread; each call blocks, and nothing comes between its patch
// and its command. Off the pumping thread a call waits for the sensor without holding that thread.
//
// Where payloads are enciphered (scs/security/tulmar.h), the key is agreed first, and after any failure but
// KSR_STATUS_MATCH_NOT_CONFIRMED the command is sent once more under a new one. A sensor that should have a secure
// channel and has none is sent nothing: KSR_STATUS_SECURITY_FAILED.
#pragma once

#include "scs/commands/secure_commands.h"

namespace ksr {

// One protected record of a template and the secret that goes with it; without a template, of a sealed user record.
Result<SecretBytes> scsSensorSignEncTemplateData(ScsSensor& sensor, ByteView templateBytes, ByteView secret);
// The same as a task. What the two views show must outlive it.
ScsTask<Result<SecretBytes>> scsTaskSignEncTemplateData(ScsTaskLink& link, ByteView templateBytes, ByteView secret);
// Gives the template as `first`. The sensor keeps the secret: of `second` only the length means something.
Result<ScsTemplateData> scsSensorDecVerifyTemplateData(ScsSensor& sensor, ByteView record, ByteView second = {},
                                                       ByteView block = {});
// Gives the secret of the record that was opened last, if `digest` is that of the last capture. Success is the sensor's
// word that the capture matched; the secret may be empty, so a caller that wants a key checks its length. Firmware
// 4.30 that enciphers its payloads says no with an empty one: KSR_STATUS_COMMAND_REJECTED.
Result<SecretBytes> scsSensorMatchVerify(ScsSensor& sensor, ByteView data, ByteView digest);
// Opens the record and gives the secret that it keeps, if the last capture matched, with nothing for the device between
// the two: the sensor releases the secret of the record that it opened last. `check` is given what was opened before
// the match is asked for, and a failure of its ends the call there. The digest is that of the last capture.
Result<SecretBytes> scsSensorOpenAndMatchVerify(ScsSensor& sensor, ByteView record, ByteView data,
                                                const std::function<PalStatus(const ScsTemplateData&)>& check);
// Opens a sealed user record with that secret; what was sealed may have been empty. A `patchKey` of 0 loads no patch.
Result<SecretBytes> scsSensorGetAuthData(ScsSensor& sensor, ByteView record, ByteView second, uint32_t patchKey = 0);

Result<ScsVipToken> scsSensorVipCreateClientAuthToken(ScsSensor& sensor, const ScsClientAuthParams& params,
                                                      uint32_t patchKey);
Result<SecretBytes> scsSensorVipProvisionOtpSeed(ScsSensor& sensor, const ScsOtpSeedParams& params, uint32_t patchKey);
Result<ScsVipToken> scsSensorVipCreateTotpToken(ScsSensor& sensor, const ScsTotpParams& params, uint32_t patchKey);

// A new AES key of 16, 24 or 32 bytes, as a protected record 64 bytes longer that has it in the template's place.
Result<SecretBytes> xksnWrapRandomSecret(ScsSensor& sensor, size_t keySize);
ScsTask<Result<SecretBytes>> xksnTaskWrapRandomSecret(ScsTaskLink& link, size_t keySize);

}  // namespace ksr
