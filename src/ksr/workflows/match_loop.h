// Verification and identification: one swipe, and the verdict on it.
#pragma once

#include "ksr/workflows/session.h"

namespace ksr {

// Verifies the user with that id, or without one identifies. The match goes to the session's callback.
PalStatus ksrExMatchLoop(const WorkflowSession& session, uint32_t matcherType, std::optional<ByteView> userId,
                         uint32_t payloadKey);

}  // namespace ksr
