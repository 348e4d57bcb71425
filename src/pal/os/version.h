// Which system this is, for the work-arounds that only old ones need.
#pragma once

namespace ksr {

// Whether this is a Windows older than 6.0.
bool palIsBeforeVista();

}  // namespace ksr
