// Engine M3 as a matcher (type 4). Its templates are compact records of four views.
//
// An enrolment needs four images that agree, and fails from the eighth offer on. Its record exists from the first image
// on, but holds zeros and is not `finished` until the end. Starting another enrolment abandons it.
//
// importTemplate makes a template from one set of features. Kinds 0 and 2 take the last sample that an enrolment was
// asked to keep, kind 1 only drops that sample and gives no record, and any other kind takes the data as a compact
// feature record.
#pragma once

#include "mss/matcher_ops.h"

namespace ksr {

std::unique_ptr<MatcherOps> m3AdapterSetup();

}  // namespace ksr
