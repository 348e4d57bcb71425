/*
 * Keeps two things on the device between calls: a record that is enciphered before it is stored,
 * and a match context whose pieces arrive separately. The record's functions hold the device
 * through scsDeviceAcquire, while the context's do their work in a callback of scsQuickAccess. A
 * key block has to be stored after its template part, because storing a template part clears it.
 */
#include "scs/security/auth_record.h"

namespace ksr {

PalStatus scsSensorSetAuthRecord(const ScsSensor& sensor, ByteView record) {
    PAL_TRY_ASSIGN(const SensorDevicePtr device, scsDeviceAcquire(sensor));
    // The old record goes first, so a failure to encipher the new one leaves none instead of a
    // stale one.
    device->security.authRecord.set({});
    if (record.empty()) return PAL_STATUS_SUCCESS;
    SecretBytes copy = secretCopyOf(record);
    PAL_TRY(palCryptoMemoryProtect(copy, ProtectionScope::SameProcess, Direction::Encrypt));
    device->security.authRecord.set(std::move(copy));
    return PAL_STATUS_SUCCESS;
}

Result<SecretBytes> scsSensorGetAuthRecord(const ScsSensor& sensor) {
    PAL_TRY_ASSIGN(const SensorDevicePtr device, scsDeviceAcquire(sensor));
    SecretBytes record = device->security.authRecord.get();
    if (record.empty()) return palFail(PAL_STATUS_INVALID_PARAMETER);
    PAL_TRY(palCryptoMemoryProtect(record, ProtectionScope::SameProcess, Direction::Decrypt));
    return record;
}

PalStatus scsSensorSetMatchContext(const ScsSensor& sensor, std::optional<ByteView> templatePart,
                                   std::optional<ByteView> data, uint64_t capture) {
    // A failure here does not end the call: the template part is still replaced, the old data
    // gives way to empty data, and the last line returns the failure.
    const Result<ProtectedSecret> kept = data ? ProtectedSecret::of(*data) : ProtectedSecret();
    PAL_TRY(scsQuickAccess(sensor, [&](SensorDevice& device) {
        device.security.matchContext.with([&](ScsKeptMatchContext& context) {
            if (templatePart) {
                context.templatePart = secretCopyOf(*templatePart);
                // An empty template part matched nothing, so a capture number given with it, say
                // 12, is kept as 0.
                context.capture = templatePart->empty() ? 0 : capture;
                context.keyBlock = SecretBytes();
            }
            if (data) context.data = kept.valueOr({});
        });
    }));
    return kept.status();
}

PalStatus scsSensorSetMatchKeyBlock(const ScsSensor& sensor, ByteView keyBlock) {
    return scsQuickAccess(sensor, [&](SensorDevice& device) {
        device.security.matchContext.with(
            [&](ScsKeptMatchContext& context) { context.keyBlock = secretCopyOf(keyBlock); });
    });
}

Result<ScsMatchContext> scsSensorGetMatchContext(const ScsSensor& sensor) {
    PAL_TRY_ASSIGN(const ScsKeptMatchContext kept,
                   scsQuickAccess(sensor, [](SensorDevice& device) { return device.security.matchContext.get(); }));
    PAL_TRY_ASSIGN(SecretBytes data, kept.data.reveal());
    return ScsMatchContext{kept.templatePart, std::move(data), kept.capture, kept.keyBlock};
}

}  // namespace ksr
