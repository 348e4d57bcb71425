// Making and destroying clients. Both are work of the system's queue, so that they keep their order with all else.
#pragma once

#include "core/client.h"
#include "pal/blocking_call.h"

namespace ksr {

// The new client is in the system's list and has a handle.
PalStatus ksrClientCreateAsync(KsrSystem& system, Completion<ClientPtr> done);
Result<ClientPtr> ksrClientCreateSys(KsrSystem& system);

// Closes what the client has open, then removes its handle. From the call on, the client's check fails.
PalStatus ksrClientDestroyAsync(const ClientPtr& client, Completion<> done);
PalStatus ksrClientDestroyInternal(const ClientPtr& client);

// Destroys all these clients together: each is closing from the call on, and the whole waits as long as one would.
void ksrClientDestroyAll(KsrSystem& system, std::span<const ClientPtr> clients);

}  // namespace ksr
