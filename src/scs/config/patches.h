// Firmware patches. The sensor holds one at a time, so an operation loads the one that it needs first; asking for the
// one that is there costs nothing. Any thread: wrap the load and its use in one scsOnDevice, lest another come between.
#pragma once

#include "scs/commands/send.h"
#include "scs/commands/task.h"
#include "scs/config/selection.h"
#include "scs/flash/partition_table.h"
#include "scs/sensor.h"

namespace ksr {

// A slot record of security mode 5 whose stored header the sensor refused, to be erased.
struct ScsStaleSlotRecord {
    XksnSlotKey key;
    uint8_t index;  // the query's key, as the record was looked up
};

// A load of one patch, a command at a time, for callers that wait for the sensor in a state of their own. It only
// reads the slot records, from the cached table; what is to be written to them it leaves to its runner, since the
// flash writes wait for the sensor too.
class ScsPatchLoad {
public:
    ScsPatchLoad(ScsPatchSet patches, const ScsPatchQuery& query) : patches_(patches), query_(query) {}

    // As scsSensorLoadPatchEx, once it is over, but for the slot writes; null while the asker awaits a reply. It also
    // answers half-way, with a stale record: the runner erases that before it runs the load on, since the patch then
    // goes without the stored header.
    std::optional<Result<bool>> run(ScsSensor& sensor, ScsAsker& asker);
    // Once run() has answered: the record to erase before it is run again, if that is why it answered.
    std::optional<ScsStaleSlotRecord> takeStaleRecord() { return std::exchange(stale_, std::nullopt); }
    // Once it is over: the header that the sensor answered with, to be stored.
    const std::optional<XksnSlotRecord>& recordToStore() const { return toStore_; }

private:
    enum class Phase { Choose, Unload, Send, Record };

    Result<bool> choose(ScsSensor& sensor, SensorDevice& device);
    std::optional<PalStatus> unload(ScsSensor& sensor, SensorDevice& device, ScsAsker& asker);
    std::optional<PalStatus> send(ScsSensor& sensor, SensorDevice& device, ScsAsker& asker);
    void record(SensorDevice& device);
    XksnSlotRecord slotRecord() const;

    ScsPatchSet patches_;
    ScsPatchQuery query_;
    Phase phase_ = Phase::Choose;
    const ScsPatchEntry* patch_ = nullptr;
    bool transient_ = false;
    std::optional<Bytes> withSlotHeader_;  // the stored header in place of the patch's own
    bool wantsSlot_ = false;               // the sensor's answer is to be stored
    size_t attempts_ = 0;
    Bytes header_;  // that the sensor answered with
    std::optional<ScsStaleSlotRecord> stale_;
    std::optional<XksnSlotRecord> toStore_;
};

// Loads the patch of the set that fits the device best. False when the set holds none.
Result<bool> scsSensorLoadPatchEx(ScsSensor& sensor, ScsPatchSet patches, const ScsPatchQuery& query);
// The same from the family's set.
Result<bool> scsSensorLoadPatch(ScsSensor& sensor, const ScsPatchQuery& query);
PalStatus scsSensorUnloadPatch(ScsSensor& sensor);

// For these it is no failure when the family has no such patch.
PalStatus scsSensorLoadBasePatch(ScsSensor& sensor);
PalStatus scsSensorLoadFlashPatch(ScsSensor& sensor);
PalStatus scsSensorLoadMatchPatch(ScsSensor& sensor);  // without one, unloads what is there
PalStatus scsSensorLoadSecurePatch(ScsSensor& sensor, uint32_t key);
PalStatus scsSensorLoadOwnershipPatch(ScsSensor& sensor, uint32_t key);  // plain Sorvix only
PalStatus scsSensorLoadOwnershipPatchEx(ScsSensor& sensor);

struct ScsCapturePatchOptions {
    bool wakeOnEvent = false;
    bool leds = false;  // not in security mode 5
};
PalStatus scsSensorLoadCapturePatch(ScsSensor& sensor, ScsCapturePatchOptions options = {});
// What that load asks for, for a caller that loads it with an ScsPatchLoad. Pumping thread only.
ScsPatchQuery scsCapturePatchQuery(const SensorDevice& device, ScsCapturePatchOptions options);

// Loads the base patch again if it was there before the present one.
PalStatus scsSensorRestoreBasePatch(ScsSensor& sensor);

// Loads as scsSensorLoadPatchEx, or from the family's set as scsSensorLoadPatch, unloads as scsSensorUnloadPatch, and
// puts the base patch back, as parts of a task. Awaited, the slot writes of a load wait for the sensor as its commands
// do.
ScsTask<Result<bool>> scsTaskLoadPatchEx(ScsTaskLink& link, ScsPatchSet patches, ScsPatchQuery query);
ScsTask<Result<bool>> scsTaskLoadPatch(ScsTaskLink& link, ScsPatchQuery query);
ScsTask<PalStatus> scsTaskLoadOwnershipPatch(ScsTaskLink& link, uint32_t key);  // plain Sorvix only
ScsTask<PalStatus> scsTaskLoadOwnershipPatchEx(ScsTaskLink& link);
ScsTask<PalStatus> scsTaskUnloadPatch(ScsTaskLink& link);
ScsTask<PalStatus> scsTaskRestoreBasePatch(ScsTaskLink& link);
// As scsSensorLoadBasePatch and scsSensorLoadCapturePatch, as parts of a task.
ScsTask<PalStatus> scsTaskLoadBasePatch(ScsTaskLink& link);
ScsTask<PalStatus> scsTaskLoadCapturePatch(ScsTaskLink& link, ScsCapturePatchOptions options);

// In security mode 5 the sensor gives each patch a header, which is kept in its flash and sent with the patch next
// time.
bool scsSensorArePatchSlotsEnabled(const ScsSensor& sensor);
PalStatus scsSensorSetPatchSlotsEnabled(ScsSensor& sensor, bool enabled);  // PAL_STATUS_NOT_SUPPORTED in other modes

// The patch with `header` in place of its own. Nothing for a patch that has none.
std::optional<Bytes> scsSorvixReplaceBlobHeader(ByteView header, ByteView patch);

}  // namespace ksr
