#include "pal/trace_files.h"

#include <chrono>

#include "pal/local_time.h"
#include "pal/os/code_page.h"
#include "pal/os/process.h"
#include "pal/os/trace_session.h"

namespace ksr {
namespace {

namespace fs = std::filesystem;

constexpr size_t kStampLength = 13;

// Month, day, hour, minute, second and millisecond.
std::string timeStamp() {
    using namespace std::chrono;
    const auto now = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    const LocalTime time = palTimeGetLocal(static_cast<uint32_t>(now / 1000));
    return palFormat("%02d%02d%02d%02d%02d%03d", time.month, time.day, time.hour, time.minute, time.second,
                     static_cast<int>(now % 1000));
}

// The stamp's length is what tells the files of "app" from those of "app2".
bool isTraceOf(std::string_view base, std::string_view name) {
    return name.size() >= base.size() + kStampLength && palStrIStartsWith(name, base) &&
           name.find_first_not_of("0123456789", base.size()) == base.size() + kStampLength &&
           palStrIStartsWith(name.substr(base.size() + kStampLength), osTraceExtension());
}

}  // namespace

TraceFiles palTraceLogFolder() {
    const std::string program = palPathText(palGetModuleFileName().stem());
    return {osTraceFolder(), program.empty() ? "ksrlogfile" : program};
}

fs::path palTraceNewFile(const TraceFiles& files) {
    return files.folder / palPathOf((files.base + timeStamp()).append(osTraceExtension()));
}

void palTraceRotate(const TraceFiles& files, const fs::path& current, size_t keep, std::stop_token stop) {
    std::error_code error;
    std::vector<std::pair<fs::file_time_type, fs::path>> old;
    for (const fs::directory_entry& entry : fs::directory_iterator(files.folder, error)) {
        if (stop.stop_requested()) return;
        if (entry.path() != current && isTraceOf(files.base, palPathText(entry.path().filename()))) {
            old.emplace_back(entry.last_write_time(error), entry.path());
        }
    }
    std::ranges::sort(old, std::greater());
    for (size_t i = keep; i < old.size() && !stop.stop_requested(); ++i) fs::remove(old[i].second, error);
}

}  // namespace ksr
