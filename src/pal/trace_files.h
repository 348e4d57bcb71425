// The names of trace files, and the clearing away of old ones.
#pragma once

#include <filesystem>
#include <stop_token>
#include <string>

namespace ksr {

// The trace files of one program are <folder>/<base><time stamp><extension>.
struct TraceFiles {
    std::filesystem::path folder;
    std::string base;
};

// The base is the program's name, or "ksrlogfile". The folder is created; it is empty when there can be none.
TraceFiles palTraceLogFolder();

std::filesystem::path palTraceNewFile(const TraceFiles& files);

// Deletes all but the `keep` newest of the program's files. The one being written is neither counted nor deleted.
void palTraceRotate(const TraceFiles& files, const std::filesystem::path& current, size_t keep, std::stop_token stop);

}  // namespace ksr
