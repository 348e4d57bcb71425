#include "core/system.h"

#include "core/pump.h"

using namespace ksr;

KsrSystem::KsrSystem(uint32_t startupFlags)
    : flags(startupFlags),
      wakeEvent(std::make_shared<PalEvent>(PalEvent::Reset::Automatic, true)),
      pumpMutex(std::make_shared<std::recursive_mutex>()),
      pump(std::make_unique<ServicePump>(*wakeEvent, *pumpMutex)),
      apiQueue(wakeEvent) {
    pump->add(*this);
}

KsrSystem::~KsrSystem() = default;
