#include "pal/trace.h"

#include <atomic>
#include <thread>

#include "pal/event.h"
#include "pal/os/trace_session.h"
#include "pal/settings.h"
#include "pal/trace_files.h"

namespace ksr {
namespace {

constexpr uint32_t kSequentialFile = 1;
constexpr uint32_t kCircularFile = 2;
constexpr DwordSetting kEnableLevel{kSensorKey, "evTraceEnableLevel", 0};
constexpr DwordSetting kMaxFileMegabytes{kSensorKey, "evTraceMaxFileSize", 2};
constexpr DwordSetting kFileMode{kSensorKey, "evTraceLogFileMode", kCircularFile};
constexpr DwordSetting kFilesKept{kSensorKey, "evTraceMaxFileCount", 2};

// Clears old files away on a thread of its own, so that a slow disk does not hold up start-up.
class Rotation {
public:
    Rotation(const TraceFiles& files, const std::filesystem::path& current)
        : thread_([=, this](std::stop_token stop) {
              palGuarded([&] { palTraceRotate(files, current, kFilesKept.read(), stop); });
              done_.set();
          }) {}

    // After the wait, the thread is told to stop and is joined.
    ~Rotation() { done_.wait(kPatience); }

private:
    static constexpr Millis kPatience = 4000;

    PalEvent done_;
    std::jthread thread_;
};

std::atomic<uint32_t> palTraceEnableLevel = 0;  // 0 without a session
Rotation* rotation = nullptr;  // no static owner: a process that exits without shutting down must not wait for it

// The path within the source tree.
const char* sourceOf(const std::source_location& where) {
    constexpr std::string_view kRoot = "src/";
    const size_t root = std::string_view(where.file_name()).rfind(kRoot);
    return where.file_name() + (root == std::string_view::npos ? 0 : root + kRoot.size());
}

void startSession() {
    const uint32_t level = kEnableLevel.read();
    if (level < PAL_TRACE_LEVEL_ERROR) return;
    const TraceFiles files = palTraceLogFolder();
    if (files.folder.empty()) return;

    const TraceSessionConfig config{palTraceNewFile(files), level, kMaxFileMegabytes.read(),
                                    kFileMode.read() != kSequentialFile};
    if (!rotation) rotation = new Rotation(files, config.file);
    if (osTraceOpen(config)) palTraceEnableLevel = level;
}

}  // namespace

void palTrace(PalTraceLevel level, std::source_location where) noexcept {
    if (level <= palTraceEnableLevel.load(std::memory_order_relaxed))
        osTraceWrite(level, sourceOf(where), where.line());
}

void palTraceStart() {
    if (palTraceEnableLevel == 0) palGuarded(startSession);
}

void palTraceStop() {
    palTraceEnableLevel = 0;
    osTraceClose();
    delete std::exchange(rotation, nullptr);
}

}  // namespace ksr
