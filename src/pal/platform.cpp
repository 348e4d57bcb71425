#include "pal/platform.h"

#include <atomic>

#include "pal/crypto/context.h"
#include "pal/event_log.h"

namespace ksr {
namespace {

std::atomic<StartupHook> startupHook = nullptr;

}  // namespace

PalContext::PalContext() { palEventLogOpen(); }

PalContext::~PalContext() {
    if (holdsCrypto_) palTolerate(palCryptoUninit());
    palEventLogClose();
}

Result<std::unique_ptr<PalContext>> palInit() {
    std::unique_ptr<PalContext> platform(new PalContext);
    PAL_TRY(palCryptoInit());
    platform->holdsCrypto_ = true;
    return platform;
}

void palStartupHookSet(StartupHook hook) { startupHook = hook; }

int palStartupHookRun() {
    const StartupHook hook = startupHook;
    return hook ? hook() : 0;
}

}  // namespace ksr
