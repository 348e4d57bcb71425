#include "ksr/client/lifecycle.h"

#include "ksr/core/pump.h"

namespace ksr {
namespace {

constexpr Millis kClientWorkTimeout = 5000;
constexpr Millis kClientCreateWait = 15000;

Result<ClientPtr> publish(const ClientPtr& client) {
    PAL_TRY(ksrSafeAddObject(client));
    if (client->system->clients.add(client)) return client;
    ksrSafeRemoveObject(*client);
    return palFail(KSR_STATUS_NO_SYSTEM);
}

class ClientDestroy final : public WorkItem {
public:
    ClientDestroy(ClientPtr client, Completion<> done)
        : WorkItem(KsrWorkType::ClientDestroy, kClientWorkTimeout),
          client_(std::move(client)),
          done_(std::move(done)) {}

    void run() override {
        setRunState(WorkItemRunState::Waiting);
        if (!closed(client_->matchers) || !closed(client_->databases) || !closed(client_->sensors)) return;
        ksrSafeRemoveObject(*client_);
        client_->system->clients.remove(*client_);
        finish();
        done_(PAL_STATUS_SUCCESS);
    }

private:
    template <class Resource>
    bool closed(OwnedList<Resource>& resources) {
        if (closing_ != &resources && !resources.empty()) {
            closing_ = &resources;
            for (const auto& resource : resources.seal()) resource->closeWithClient();
        }
        return resources.seal().empty();
    }

    const ClientPtr client_;
    const Completion<> done_;
    const void* closing_ = nullptr;
};

}  // namespace

PalStatus ksrClientCreateAsync(KsrSystem& system, Completion<ClientPtr> done) {
    const auto client = std::make_shared<KsrClient>(system.shared_from_this());
    palWorkItemQueue(system.apiQueue, makeWorkItem(KsrWorkType::ClientCreate, [=] { done(publish(client)); }));
    return PAL_STATUS_SUCCESS;
}

Result<ClientPtr> ksrClientCreateSys(KsrSystem& system) {
    return ksrCallAndWait<ClientPtr>(system, kClientCreateWait,
                                     [&](auto done) { return ksrClientCreateAsync(system, std::move(done)); });
}

PalStatus ksrClientDestroyAsync(const ClientPtr& client, Completion<> done) {
    PAL_TRY(ksrClientCheck(client));
    if (client->closing.exchange(true)) return palFail(KSR_STATUS_CLIENT_CLOSING);
    palWorkItemQueue(client->system->apiQueue, std::make_shared<ClientDestroy>(client, std::move(done)));
    return PAL_STATUS_SUCCESS;
}

PalStatus ksrClientDestroyInternal(const ClientPtr& client) {
    PAL_TRY(ksrClientCheck(client));
    return ksrCallAndWait(*client->system, kClientWorkTimeout,
                          [&](auto done) { return ksrClientDestroyAsync(client, std::move(done)); });
}

}  // namespace ksr
