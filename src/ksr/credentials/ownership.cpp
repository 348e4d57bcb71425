#include "ksr/credentials/ownership.h"

#include "client/sensor_reset.h"
#include "core/pump.h"
#include "pal/event_log.h"
#include "pal/locked.h"
#include "scs/commands/commands.h"
#include "scs/config/patches.h"
#include "scs/security/ownership.h"
#include "scs/sensor_info.h"
#include "scs/sensor_settings.h"

namespace ksr {
namespace {

constexpr size_t kLongestOwnerKey = 64;
constexpr Millis kOwnedSensorReturnTime = 10000;
// Time enough for two patch loads and the query, each command with its own wait for the reply.
constexpr Millis kOwnershipInfoTimeout = 60000;

struct OwnerChange {
    KsrWorkType type;
    WorkItemPtr (*queue)(ScsSensor&, ByteView ownerKey, Completion<> done);  // on sensor control's queue
    Millis timeout;
    uint32_t endedEvent;  // whatever its status
    uint32_t failedEvent;
};

WorkItemPtr queueTakeOwnership(ScsSensor& sensor, ByteView ownerKey, Completion<> done) {
    return scsSensorTakeOwnership(sensor, {.ownerKey = ownerKey}, std::move(done));
}

constexpr OwnerChange kTakeOwner{KsrWorkType::TakeOwnership, queueTakeOwnership, 120000, 0x4004000F, 0xC0040018};
constexpr OwnerChange kResetOwner{KsrWorkType::ResetOwner, scsSensorResetOwnership, 60000, 0x40040010, 0xC0040019};

PalStatus checkOwnerKey(const ScsFirmwareVersion& version, ByteView ownerKey) {
    if (!version.is(4, 21)) return PAL_STATUS_SUCCESS;
    if (ownerKey.empty()) return palFail(PAL_STATUS_NULL_ARGUMENT);
    return ownerKey.size() > kLongestOwnerKey ? palFail(PAL_STATUS_INVALID_PARAMETER) : PAL_STATUS_SUCCESS;
}

PalStatus checkWaitsForOwner(const ScsSensor& sensor, const ScsFirmwareVersion& version) {
    if (version.major == 6 && !version.isOwned()) return PAL_STATUS_SUCCESS;  // which has no mode for that
    PAL_TRY_ASSIGN(const bool waits, scsSensorIsSecurityMode2(sensor));
    return waits ? PAL_STATUS_SUCCESS : palFail(KSR_STATUS_COMMAND_NOT_ALLOWED);
}

// The work item of the system's queue hands the change to sensor control, whose item completes the call; it waits
// there without holding the service thread.
PalStatus runOwnerChange(const OwnerChange& change, const KsrSensor& sensor, ByteView ownerKey) {
    // What is known of the device will be wrong when it comes back.
    palTolerate(scsSensorDisableResetRecovery(*sensor.scs, true));

    KsrSyncCall call;
    const auto queued = std::make_shared<Locked<WorkItemPtr>>();
    const WorkItemPtr item =
        makeWorkItem(change.type, [&change, scs = sensor.scs, key = secretCopyOf(ownerKey), done = call.completion(),
                                   queued] { queued->set(change.queue(*scs, key, done)); });
    palWorkItemQueue(sensor.system().apiQueue, item);
    const Pump pump = ksrPumpFor(sensor.system());
    if (!call.endsWithin(change.timeout, pump)) {
        item->finish();
        const WorkItemPtr waiting = queued->get();
        if (!waiting) return call.wait(0);
        // A change called off before its command is out ends at once, as it was. One whose command the sensor has
        // ends only with that command, within the command's own time, and the caller hears how it ended: one told
        // that a take had failed would find the sensor owned, and its next try refused.
        scsSensorCallOffOwnerChange(*sensor.scs, *waiting);
        if (!call.endsWithin(change.timeout, pump)) return call.wait(0);
    }
    palEventLog(PAL_EVENTLOG_INFORMATION, change.endedEvent);
    return call.wait(0);
}

// A sensor that refused is as it was, and needs no reset.
bool sensorRefused(PalStatus status) {
    return status == KSR_STATUS_OWNERSHIP_EXHAUSTED || status == KSR_STATUS_COMMAND_NOT_ALLOWED;
}

PalStatus reportOwnerChange(const OwnerChange& change, PalStatus status) {
    if (status != PAL_STATUS_SUCCESS && status != KSR_STATUS_OWNERSHIP_EXHAUSTED) {
        palEventLog(PAL_EVENTLOG_ERROR, change.failedEvent, "Result:0x%08X", status);
    }
    return status;
}

}  // namespace

PalStatus ksrSensorSetOwner(const SensorPtr& sensor, ByteView ownerKey) {
    // Without a version there is no device, and nothing to reset.
    const Result<ScsFirmwareVersion> version = scsSensorGetFirmwareVersion(*sensor->scs);
    if (!version.ok()) return reportOwnerChange(kTakeOwner, version.status());
    PAL_TRY(checkWaitsForOwner(*sensor->scs, *version));
    PAL_TRY(checkOwnerKey(*version, ownerKey));

    PalStatus status = runOwnerChange(kTakeOwner, *sensor, version->is(4, 21) ? ownerKey : ByteView());
    if (!sensorRefused(status)) status = firstFailure(status, ksrSensorResetAndWait(sensor, kOwnedSensorReturnTime));
    return reportOwnerChange(kTakeOwner, status);
}

PalStatus ksrSensorResetOwner(const SensorPtr& sensor, ByteView ownerKey) {
    const Result<ScsFirmwareVersion> version = scsSensorGetFirmwareVersion(*sensor->scs);
    if (!version.ok()) return reportOwnerChange(kResetOwner, version.status());
    PAL_TRY(checkOwnerKey(*version, ownerKey));

    const PalStatus status = runOwnerChange(kResetOwner, *sensor, ownerKey);
    if (!sensorRefused(status)) palTolerate(scsSensorResetAfterOwnerChange(*sensor->scs));
    return reportOwnerChange(kResetOwner, status);
}

// Sensor control's item waits for the sensor without holding the service thread.
Result<ScsOwnershipInfo> ksrSensorGetOwnershipInfo(const KsrSensor& sensor) {
    KsrSyncCall<ScsOwnershipInfo> call;
    const WorkItemPtr item = scsSensorGetOwnershipInfo(*sensor.scs, call.completion());
    Result<ScsOwnershipInfo> info = call.wait(kOwnershipInfoTimeout, ksrPumpFor(sensor.system()));
    if (call.timedOut()) scsSensorCallOffOwnerChange(*sensor.scs, *item);
    return info;
}

}  // namespace ksr
