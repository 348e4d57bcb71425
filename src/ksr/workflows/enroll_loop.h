// Enrolment: swipes until the engine has a template, which is stored unless the finger is known already.
#pragma once

#include "ksr/workflows/session.h"
#include "ksr/workflows/store.h"

namespace ksr {

PalStatus ksrExEnrollLoop(const WorkflowSession& session, uint32_t matcherType, const Enrollee& enrollee,
                          uint32_t finger);

}  // namespace ksr
