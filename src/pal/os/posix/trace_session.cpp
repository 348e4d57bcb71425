// A line for each record: milliseconds, thread, level, source:line.
#include "pal/os/trace_session.h"

#include <fcntl.h>

#include <cstdio>
#include <mutex>
#include <optional>

#include "pal/clock.h"
#include "pal/os/posix/home.h"

namespace ksr {
namespace {

constexpr uint64_t kMegabyte = 1 << 20;

class TraceFile {
public:
    explicit TraceFile(const TraceSessionConfig& config)
        : file_(osOpenPrivateFile(config.file, O_TRUNC)),
          limit_(config.maxMegabytes ? config.maxMegabytes * kMegabyte : UINT64_MAX),
          circular_(config.circular) {}

    bool valid() const { return file_.valid(); }

    void write(std::string_view line) {
        if (position_ + line.size() > limit_) {
            if (!circular_) return;
            position_ = 0;
            lseek(file_.get(), 0, SEEK_SET);
        }
        if (file_.writeAll(viewOf(line))) position_ += line.size();
    }

private:
    const Descriptor file_;
    const uint64_t limit_;
    const bool circular_;
    uint64_t position_ = 0;
};

std::mutex sessionMutex;
std::optional<TraceFile> session;

}  // namespace

std::filesystem::path osTraceFolder() {
    const std::filesystem::path folder = osHome() / "trace";
    return osMakePrivateFolder(folder) ? folder : "";
}

std::string_view osTraceExtension() { return ".log"; }

bool osTraceOpen(const TraceSessionConfig& config) {
    const std::lock_guard lock(sessionMutex);
    if (!session.emplace(config).valid()) session.reset();
    return session.has_value();
}

void osTraceClose() {
    const std::lock_guard lock(sessionMutex);
    session.reset();
}

void osTraceWrite(PalTraceLevel level, const char* source, uint32_t line) noexcept {
    char text[256];
    std::snprintf(text, sizeof text, "%u %d %d %.200s:%u\n", palTimeGetMs(), gettid(), level, source, line);
    const std::lock_guard lock(sessionMutex);
    if (session) session->write(text);
}

}  // namespace ksr
