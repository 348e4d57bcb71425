/*
 * Logs a warning or an error the first time an address is reported; the result of the set insert
 * gates each call, and repairs and losses are remembered apart.
 */
#include "dss/fss/damage.h"

#include "pal/event_log.h"

namespace ksr {
namespace {

constexpr uint32_t kEventPageRepaired = 0x8003002C;
constexpr uint32_t kEventPageLost = 0xC003002D;

}  // namespace

void FssDamageLog::repaired(uint32_t address) {
    if (repaired_.insert(address).second)
        palEventLog(PAL_EVENTLOG_WARNING, kEventPageRepaired, "Address:0x%08X", address);
}

void FssDamageLog::lost(uint32_t address) {
    if (lost_.insert(address).second) palEventLog(PAL_EVENTLOG_ERROR, kEventPageLost, "Address:0x%08X", address);
}

}  // namespace ksr
