#include "scs/client.h"

#include "scs/sensor.h"

namespace ksr {

void scsClientCreate(ScsSubsystem& subsystem, Completion<ScsClientPtr> completion) {
    scsPost(subsystem, ScsWorkItemId::ClientCreate,
            [&subsystem, completion = std::move(completion)] { completion(scsClientCreateSync(subsystem)); });
}

void scsClientDestroy(ScsClient& client, Completion<> completion) {
    client.closing = true;
    scsPost(client.subsystem, ScsWorkItemId::ClientDestroy,
            [self = client.shared_from_this(), completion = std::move(completion)] {
                const PalStatus status = scsClientDestroySync(*self);
                if (completion) completion(status);
            });
}

Result<ScsClientPtr> scsClientCreateSync(ScsSubsystem& subsystem) {
    const auto create = [&]() -> Result<ScsClientPtr> {
        return subsystem.clients.emplace_back(std::make_shared<ScsClient>(subsystem));
    };
    return scsRun(subsystem, create, ScsWorkItemId::ClientCreate);
}

PalStatus scsClientDestroySync(ScsClient& client) {
    const ScsClientPtr self = client.shared_from_this();
    const auto destroy = [&] {
        client.closing = true;
        std::erase(client.subsystem.clients, self);
        for (const ScsSensorPtr& sensor : std::vector(client.sensors)) palTolerate(scsSensorCloseSync(*sensor));
        client.callbacks.set({});
        return PAL_STATUS_SUCCESS;
    };
    return scsRun(client.subsystem, destroy, ScsWorkItemId::ClientDestroy);
}

}  // namespace ksr
