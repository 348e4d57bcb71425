#include "client/lifecycle.h"

#include <deque>

#include "client/api_work_item.h"
#include "core/pump.h"
#include "scs/client.h"

namespace ksr {
namespace {

constexpr Millis kClientWorkTimeout = 5000;
constexpr Millis kClientCreateWait = 15000;

class ClientCreate final : public ApiWorkItem {
public:
    ClientCreate(KsrSystem& system, Completion<ClientPtr> done)
        : ApiWorkItem(KsrWorkType::ClientCreate, system),
          client_(std::make_shared<KsrClient>(system.shared_from_this())),
          done_(std::move(done)) {}

    void run() override {
        if (runState() == WorkItemRunState::New) return createScsClient();
        if (palWorkItemTimerExpired(*this)) end(palFail(PAL_STATUS_TIMEOUT));
    }

private:
    void createScsClient() {
        await();
        palWorkItemTimerSet(*this, kClientWorkTimeout);
        scsClientCreate(*system_.scs, [self = shared_from_this(), this](Result<ScsClientPtr> made) {
            if (!finished()) end(made.ok() ? publish(*made) : palFail(KSR_STATUS_CLIENT_CREATE_FAILED));
            if (made.ok() && client_->handle() == 0) scsClientDestroy(**made);  // too late, or to no avail
        });
    }

    Result<ClientPtr> publish(ScsClientPtr scsClient) {
        client_->scsClient = std::move(scsClient);
        PAL_TRY(ksrSafeAddObject(client_));
        if (system_.clients.add(client_)) return client_;
        ksrSafeRemoveObject(*client_);
        return palFail(KSR_STATUS_NO_SYSTEM);
    }

    void end(Result<ClientPtr> outcome) {
        finish();
        done_(std::move(outcome));
    }

    const ClientPtr client_;
    const Completion<ClientPtr> done_;
};

class ClientDestroy final : public ApiWorkItem {
public:
    ClientDestroy(ClientPtr client, Completion<> done)
        : ApiWorkItem(KsrWorkType::ClientDestroy, *client->system),
          client_(std::move(client)),
          done_(std::move(done)) {}

    void run() override {
        switch (step_) {
            case Step::CloseMatchers: return close(client_->matchers, Step::CloseDatabases);
            case Step::CloseDatabases: return close(client_->databases, Step::CloseSensors);
            case Step::CloseSensors: return close(client_->sensors, Step::DestroyScsClient);
            case Step::DestroyScsClient: return destroyScsClient();
            case Step::AwaitScsClient:
                if (palWorkItemTimerExpired(*this)) end(palFail(PAL_STATUS_TIMEOUT));
        }
    }

private:
    enum class Step { CloseMatchers, CloseDatabases, CloseSensors, DestroyScsClient, AwaitScsClient };

    // Starts the closes at its first visit. Each resource that leaves the list wakes the service.
    template <class Resource>
    void close(OwnedList<Resource>& resources, Step next) {
        if (runState() != WorkItemRunState::Waiting) {
            await();
            for (const auto& resource : resources.seal()) resource->closeWithClient();
        }
        if (!resources.empty()) return;
        step_ = next;
        setRunState(WorkItemRunState::RunAgain);
    }

    void destroyScsClient() {
        step_ = Step::AwaitScsClient;
        await();
        palWorkItemTimerSet(*this, kClientWorkTimeout);
        scsClientDestroy(*client_->scsClient, then([this](PalStatus status) { end(status); }));
    }

    void end(PalStatus status) {
        client_->listeners.silenceAll();
        ksrSafeRemoveObject(*client_);
        system_.clients.remove(*client_);
        finish();
        done_(status);
    }

    const ClientPtr client_;
    const Completion<> done_;
    Step step_ = Step::CloseMatchers;
};

}  // namespace

PalStatus ksrClientCreateAsync(KsrSystem& system, Completion<ClientPtr> done) {
    palWorkItemQueue(system.apiQueue, std::make_shared<ClientCreate>(system, std::move(done)));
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

void ksrClientDestroyAll(KsrSystem& system, std::span<const ClientPtr> clients) {
    std::deque<KsrSyncCall<>> calls;
    for (const ClientPtr& client : clients) {
        if (ksrClientDestroyAsync(client, calls.emplace_back().completion()) != PAL_STATUS_SUCCESS) calls.pop_back();
    }
    const Deadline deadline(kClientWorkTimeout);
    for (KsrSyncCall<>& call : calls) palTolerate(call.wait(deadline.remaining(), ksrPumpFor(system)));
}

}  // namespace ksr
